// The shipped transform library in process under Wine: class objects and unloading, the
// object's HRESULTs, generation id, object safety, interface map, aggregation, persistence and
// late binding. Pixel equality with the native correction is the end-to-end test's part.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>
#include <objsafe.h>
#include <ocidl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/transform/server/stack_unknown.h"
#include "tests/transform/server/transform_library.h"

namespace {

// Brings up an apartment-threaded COM apartment once, before any test runs, and closes it after
// every test is done.
class ComEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};
// Holds the result only so that the registration runs during static initialisation; gtest takes
// ownership of the environment object.
const auto* const kComEnvironment = testing::AddGlobalTestEnvironment(new ComEnvironment);

// A location the transform may not write: a read-only page.
void* ReadOnly() {
    // One committed page of 4096 bytes, allocated on first use and shared by every probe; any
    // write into it faults.
    static void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READONLY);
    return page;
}

// The transform finds such a location by touching it and catching the fault. Under a user-mode
// i386 emulator Wine cannot tell a page fault from other traps, and the touch ends the program;
// the run says so in HUEVANTA_I386_EMULATED, and those probes are left out there.
bool FaultsAreCatchable() {
    // Evaluated once. A nonzero return means the variable is set, whatever its value, so the note
    // is printed at most once per run.
    static const bool catchable = [] {
        const bool emulated = GetEnvironmentVariableA("HUEVANTA_I386_EMULATED", nullptr, 0) != 0;
        if (emulated) std::printf("note: i386 is emulated; unwritable-pointer probes left out\n");
        return !emulated;
    }();
    return catchable;
}

// Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value.
ULONG Generation(IHuevanta* transform) {
    Ptr<IDXBaseObject> base;
    EXPECT_EQ(transform->QueryInterface(IID_IDXBaseObject, base.put()), S_OK);
    ULONG id = 0;
    EXPECT_EQ(base->GetGenerationId(&id), S_OK);
    return id;
}

TEST(TransformModule, ClassObjectsAndUnloading) {
    ASSERT_TRUE(Dll().module) << "cannot load " << HUEVANTA_TRANSFORM_DLL;
    // Preset to a nonzero value so the check below proves that the failing call writes null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(Dll().getClassObject(IID_IDispatch, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Dll().getClassObject(CLSID_Huevanta, IID_IClassFactory, nullptr), E_POINTER);

    // Before any factory or object exists, the module must report that it can be unloaded.
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);
    // Both the transform's class and the property page's class go through the same lifetime
    // sequence.
    for (const CLSID* clsid : {&CLSID_Huevanta, &CLSID_HuevantaPP}) {
        Ptr<IClassFactory> factory;
        ASSERT_EQ(Dll().getClassObject(*clsid, IID_IClassFactory, factory.put()), S_OK);
        EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);  // a client holds the factory
        Ptr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put()), S_OK);
        // Releasing the factory while the created object is still alive must still keep the module
        // loaded.
        factory.Reset();
        EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);  // an object lives
        object.Reset();
        EXPECT_EQ(Dll().canUnloadNow(), S_OK);
        ASSERT_EQ(Dll().getClassObject(*clsid, IID_IClassFactory, factory.put()), S_OK);
        // The lock outlives the factory that took it, and it is undone through a second, freshly
        // obtained factory. So the lock count belongs to the module, not to one factory.
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        factory.Reset();
        EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);
        ASSERT_EQ(Dll().getClassObject(*clsid, IID_IClassFactory, factory.put()), S_OK);
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
        factory.Reset();
        EXPECT_EQ(Dll().canUnloadNow(), S_OK);
    }
    // Removal never fails, also when nothing is registered.
    EXPECT_EQ(Dll().unregisterServer(), S_OK);
}

TEST(TransformObject, ThresholdHresultsAndGenerationId) {
    Ptr<IHuevanta> t;
    CreateTransform(t, IID_IHuevanta);
    SHORT value = 0;
    EXPECT_EQ(t->get_HuevantaThreshold(&value), S_OK);
    // A new object starts with the threshold at 255.
    EXPECT_EQ(value, 255);
    EXPECT_EQ(t->get_HuevantaThreshold(nullptr), E_POINTER);
    if (FaultsAreCatchable()) {
        // Writing the result into the read-only page faults; the getter is expected to catch the
        // fault and answer E_POINTER.
        EXPECT_EQ(t->get_HuevantaThreshold(static_cast<SHORT*>(ReadOnly())), E_POINTER);
    }

    // One setter call: the value passed, the HRESULT expected, the threshold read back afterwards,
    // and how far the generation id moves.
    struct Case {
        SHORT value;
        HRESULT result;
        SHORT stored;
        ULONG advance;
    } cases[] = {
        {0, S_OK, 0, 1},
        {0, S_OK, 0, 0},  // the same value again: no new generation
        {255, S_OK, 255, 1},
        {-1, E_INVALIDARG, 255, 0},
        {256, E_INVALIDARG, 255, 0},
        {-32768, E_INVALIDARG, 255, 0},
        {17, S_OK, 17, 1},
    };
    // Each case starts from the state the previous case left. For example, {-1} expects 255 to be
    // read back because {255} ran just before it, and the refused value leaves that 255 in place.
    for (const Case& c : cases) {
        const ULONG before = Generation(t.p);
        EXPECT_EQ(t->put_HuevantaThreshold(c.value), c.result) << c.value;
        EXPECT_EQ(t->get_HuevantaThreshold(&value), S_OK);
        EXPECT_EQ(value, c.stored) << c.value;
        // The difference is taken in ULONG, so a generation that moved backwards would show as a
        // huge advance and fail the check.
        EXPECT_EQ(Generation(t.p) - before, c.advance) << c.value;
    }
}

TEST(TransformObject, EffectPropertiesAndCapabilities) {
    Ptr<IHuevanta> t;
    CreateTransform(t, IID_IHuevanta);
    // Preset to -1 so the check of 0 proves that the getter wrote the value.
    LONG capabilities = -1;
    EXPECT_EQ(t->get_Capabilities(&capabilities), S_OK);
    EXPECT_EQ(capabilities, 0);
    if (FaultsAreCatchable()) {
        EXPECT_EQ(t->get_Capabilities(static_cast<LONG*>(ReadOnly())), E_POINTER);
    }
    // Preset to -1 so each getter below has to write the float for its check to pass.
    float f = -1;
    EXPECT_EQ(t->get_Progress(&f), S_OK);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(t->get_Duration(&f), S_OK);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(t->get_StepResolution(&f), S_OK);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(t->get_Progress(nullptr), E_POINTER);

    ULONG before = Generation(t.p);
    // Progress must lie within 0 to 1. Both values outside that range are refused, and the
    // generation does not move.
    EXPECT_EQ(t->put_Progress(1.5f), E_INVALIDARG);
    EXPECT_EQ(t->put_Progress(-0.1f), E_INVALIDARG);
    EXPECT_EQ(Generation(t.p), before);
    EXPECT_EQ(t->put_Progress(0.5f), S_OK);
    EXPECT_EQ(Generation(t.p), before + 1);
    EXPECT_EQ(t->get_Progress(&f), S_OK);
    EXPECT_EQ(f, 0.5f);

    before = Generation(t.p);
    // A zero duration is refused. Storing the current value, 1.0, succeeds without a new
    // generation; a different value advances the generation by one.
    EXPECT_EQ(t->put_Duration(0.0f), E_INVALIDARG);
    EXPECT_EQ(t->put_Duration(1.0f), S_OK);  // unchanged
    EXPECT_EQ(Generation(t.p), before);
    EXPECT_EQ(t->put_Duration(2.5f), S_OK);
    EXPECT_EQ(Generation(t.p), before + 1);
}

TEST(TransformObject, ObjectSafetyTable) {
    Ptr<IObjectSafety> safety;
    CreateTransform(safety, IID_IObjectSafety);
    // Both words are preset to 9 so the checks prove the getter writes them.
    DWORD supported = 9, enabled = 9;
    {
        // Records the debug text emitted while it is in scope. The block ends the capture before
        // the later calls, so exactly these two entry lines must appear, in this order.
        DebugTextCapture trace;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0, 0), S_OK);
        EXPECT_EQ(trace.events(),
                  (std::vector<std::string>{"IObjectSafetyImpl::GetInterfaceSafetyOptions\n",
                                            "IObjectSafetyImpl::SetInterfaceSafetyOptions\n"}));
    }
    // For IDispatch only the untrusted-caller bit is offered, and after Set(0, 0) nothing is
    // enabled.
    EXPECT_EQ(supported, DWORD(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 1u);  // the word holds 3; only the supported bit is reported
    // The safety table also answers for IPersistStream, although the object's QueryInterface
    // refuses that interface further down.
    for (const IID* iid : {&IID_IPersistPropertyBag, &IID_IPersistStorage, &IID_IPersistStream}) {
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*iid, 1, 1), S_OK);
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(*iid, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled, 1u);
    }
    // An interface outside the table answers E_NOINTERFACE, and both out words are zeroed.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleObject, &supported, &enabled),
              E_NOINTERFACE);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IOleObject, 1, 1), E_NOINTERFACE);
    // A null pointer for either out word is refused.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
}

TEST(TransformObject, InterfaceMap) {
    Ptr<IUnknown> t;
    CreateTransform(t, IID_IUnknown);
    // Every interface the object serves must be obtainable, and each must lead back to the same
    // IUnknown pointer as the object itself.
    const IID* served[] = {&IID_IHuevanta,
                           &IID_IDispatch,
                           &IID_IMarshal,
                           &IID_IDXEffect,
                           &IID_IObjectSafety,
                           &IID_IPersistStorage,
                           &IID_ISpecifyPropertyPages,
                           &IID_IPersistPropertyBag,
                           &IID_IOleObject,
                           &IID_IDXTransform,
                           &IID_IDXBaseObject,
                           &IID_IObjectWithSite,
                           &IID_IDXSurfacePick};
    for (const IID* iid : served) {
        Ptr<IUnknown> i;
        EXPECT_EQ(t->QueryInterface(*iid, i.put()), S_OK);
        Ptr<IUnknown> identity;
        ASSERT_EQ(i->QueryInterface(IID_IUnknown, identity.put()), S_OK);
        // By the COM identity rule, equal IUnknown pointers mean the same object.
        EXPECT_EQ(identity.p, t.p);
    }
    // Each refused interface must answer E_NOINTERFACE and clear the out pointer, which was preset
    // to 1.
    for (const IID* iid : {&IID_IPersistStreamInit, &IID_IPersistStream, &IID_IPropertyPage}) {
        void* i = reinterpret_cast<void*>(1);
        EXPECT_EQ(t->QueryInterface(*iid, &i), E_NOINTERFACE);
        EXPECT_EQ(i, nullptr);
    }
    Ptr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(t->QueryInterface(IID_ISpecifyPropertyPages, pages.put()), S_OK);
    CAUUID list = {};
    // GetPages allocates pElems with the COM task allocator, so the caller frees it with
    // CoTaskMemFree. Exactly one page is listed: the property page class.
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_TRUE(IsEqualCLSID(list.pElems[0], CLSID_HuevantaPP));
    CoTaskMemFree(list.pElems);
    Ptr<IOleObject> ole;
    ASSERT_EQ(t->QueryInterface(IID_IOleObject, ole.put()), S_OK);
    CLSID user = {};
    // The user class reported through IOleObject is the transform's own class.
    EXPECT_EQ(ole->GetUserClassID(&user), S_OK);
    EXPECT_TRUE(IsEqualCLSID(user, CLSID_Huevanta));
}

// A site that counts its references; it serves IOleClientSite's identity only by IUnknown.
class CountedSite : public StackUnknown<IOleClientSite, &IID_IOleClientSite, true> {
  public:
    // Every client-site method answers E_NOTIMPL; the test needs only the reference counting
    // inherited from StackUnknown.
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP ShowObject() override { return E_NOTIMPL; }
    STDMETHODIMP OnShowWindow(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
};

// The site and the client site are held while set, handed out with a reference, and let go when
// replaced and when the object goes.
TEST(TransformObject, SitesAreHeldAndLetGo) {
    // Both sites end the test with refs at 1, so every reference the object took must have been
    // released.
    CountedSite a, b;
    {
        Ptr<IObjectWithSite> withSite;
        CreateTransform(withSite, IID_IObjectWithSite);
        Ptr<IOleObject> ole;
        ASSERT_EQ(withSite->QueryInterface(IID_IOleObject, ole.put()), S_OK);
        Ptr<IUnknown> got;
        // With no site set, GetSite fails with E_FAIL and writes null.
        EXPECT_EQ(withSite->GetSite(IID_IUnknown, got.put()), E_FAIL);
        EXPECT_EQ(got.p, nullptr);
        EXPECT_EQ(withSite->SetSite(&a), S_OK);
        EXPECT_EQ(ole->SetClientSite(&a), S_OK);
        // 3 = the site's starting 1, plus one reference held as the site and one held as the
        // client site.
        EXPECT_EQ(a.refs, 3);
        // The site comes back with a reference of its own, which got holds until its Reset.
        EXPECT_EQ(withSite->GetSite(IID_IOleClientSite, got.put()), S_OK);
        EXPECT_EQ(got.p, static_cast<IUnknown*>(&a));
        got.Reset();
        // The site serves no IDispatch, and GetSite passes that E_NOINTERFACE through.
        EXPECT_EQ(withSite->GetSite(IID_IDispatch, got.put()), E_NOINTERFACE);
        EXPECT_EQ(withSite->SetSite(&b), S_OK);
        // Replacing the site with b drops only a's site reference, 3 to 2; the client-site
        // reference remains.
        EXPECT_EQ(a.refs, 2);
        IOleClientSite* client = nullptr;
        EXPECT_EQ(ole->GetClientSite(&client), S_OK);
        EXPECT_EQ(client, &a);
        // GetClientSite hands a out with an added reference, 2 to 3, which is released on the next
        // line.
        EXPECT_EQ(a.refs, 3);
        client->Release();
        EXPECT_EQ(ole->SetClientSite(nullptr), S_OK);
        EXPECT_EQ(ole->GetClientSite(&client), S_OK);
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(ole->SetClientSite(&b), S_OK);
        // b, too, is now held twice: once as the site and once as the client site.
        EXPECT_EQ(b.refs, 3);
    }
    // Leaving the block releases the last references, so the object is destroyed and must have
    // released both sites it still held.
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 1);
}

// An outer object that aggregates the transform and offers stream persistence of its own.
class Outer : public IPersistStreamInit {
  public:
    // Starts at 1 for the stack-owned object. Release never deletes, so the count can be checked
    // after every reference is gone.
    LONG refs = 1;
    IUnknown* inner = nullptr;
    // The outer object answers IUnknown and IPersistStreamInit itself and passes every other
    // request to the inner object's own IUnknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersistStreamInit)) {
            *out = static_cast<IPersistStreamInit*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    // IsDirty returning S_FALSE and InitNew returning S_OK are the answers the test later expects
    // through the transform's storage persistence.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP InitNew() override { return S_OK; }
};

TEST(TransformObject, AggregationDelegatesToTheOuterObject) {
    Outer outer;
    void* refused = reinterpret_cast<void*>(1);
    // When aggregating, any interface other than IUnknown is refused with CLASS_E_NOAGGREGATION,
    // and the out pointer is cleared.
    EXPECT_EQ(Create(CLSID_Huevanta, &outer, IID_IHuevanta, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    // The inner object's own IUnknown is stored in outer.inner, so the outer object's
    // QueryInterface can reach the transform's interfaces.
    ASSERT_EQ(Create(CLSID_Huevanta, &outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    EXPECT_EQ(outer.refs, 1);  // the inner object holds no reference on its outer one
    {
        Ptr<IHuevanta> effect;
        ASSERT_EQ(outer.QueryInterface(IID_IHuevanta, effect.put()), S_OK);
        EXPECT_EQ(outer.refs, 2);  // references on the inner interfaces count on the outer
        Ptr<IUnknown> identity;
        ASSERT_EQ(effect->QueryInterface(IID_IUnknown, identity.put()), S_OK);
        // Identity asked through an inner interface must resolve to the outer object.
        EXPECT_EQ(identity.p, static_cast<IUnknown*>(&outer));
        Ptr<IUnknown> marshal;
        EXPECT_EQ(effect->QueryInterface(IID_IMarshal, marshal.put()), S_OK);
        // Storage persistence now has the outer object's stream persistence to go through.
        Ptr<IPersistStorage> storage;
        ASSERT_EQ(effect->QueryInterface(IID_IPersistStorage, storage.put()), S_OK);
        EXPECT_EQ(storage->IsDirty(), S_FALSE);
        EXPECT_EQ(storage->InitNew(nullptr), S_OK);
    }
    // Releasing every interface taken in the block returns the outer object's count to its
    // starting 1.
    EXPECT_EQ(outer.refs, 1);
    // The inner object's own count drops to 0 and it is destroyed; afterwards no object or lock
    // keeps the module loaded.
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);
}

// A property bag of the test's own.
class Bag : public StackUnknown<IPropertyBag, &IID_IPropertyBag> {
  public:
    // The map owns the VARIANTs stored in it; the destructor clears each one.
    std::map<std::wstring, VARIANT> values;
    HRESULT failure = S_OK;  // what every Read answers, when set
    ~Bag() {
        for (auto& v : values) VariantClear(&v.second);
    }
    // A missing name answers E_INVALIDARG; otherwise the stored value is copied into the caller's
    // VARIANT.
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (FAILED(failure)) return failure;
        auto it = values.find(name);
        if (it == values.end()) return E_INVALIDARG;
        return VariantCopy(value, &it->second);
    }
    // operator[] inserts a zeroed VARIANT for a new name, which is VT_EMPTY, so clearing it before
    // the overwrite does no harm; an existing value is freed.
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, value);
        VariantClear(&values[name]);
        values[name] = copy;
        return S_OK;
    }
    // Takes ownership of v: Write stores a copy, then v is cleared.
    void Put(const wchar_t* name, VARIANT v) { Write(name, &v), VariantClear(&v); }
};

VARIANT ShortVariant(SHORT s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = s;
    return v;
}

TEST(TransformObject, PropertyBagRoundTripAndRefusals) {
    Ptr<IHuevanta> a, b;
    CreateTransform(a, IID_IHuevanta);
    CreateTransform(b, IID_IHuevanta);
    ASSERT_EQ(a->put_HuevantaThreshold(42), S_OK);
    Ptr<IPersistPropertyBag> saver, loader;
    ASSERT_EQ(a->QueryInterface(IID_IPersistPropertyBag, saver.put()), S_OK);
    ASSERT_EQ(b->QueryInterface(IID_IPersistPropertyBag, loader.put()), S_OK);
    Bag bag;
    // Saves every property and clears the dirty flag.
    ASSERT_EQ(saver->Save(&bag, TRUE, TRUE), S_OK);
    ASSERT_EQ(bag.values.count(L"HuevantaThreshold"), 1u);
    EXPECT_EQ(bag.values[L"HuevantaThreshold"].vt, VT_I2);  // travels as a 16-bit integer
    EXPECT_EQ(bag.values[L"HuevantaThreshold"].iVal, 42);
    // The object is initialised as new before Load is called.
    EXPECT_EQ(loader->InitNew(), S_OK);
    const ULONG before = Generation(b.p);
    ASSERT_EQ(loader->Load(&bag, nullptr), S_OK);
    SHORT value = 0;
    b->get_HuevantaThreshold(&value);
    EXPECT_EQ(value, 42);
    // Loading sets the threshold through the same path as the setter, so the generation advances
    // exactly once.
    EXPECT_EQ(Generation(b.p), before + 1);

    // One Load: whether the bag holds the threshold, the value stored, Load's HRESULT, the
    // threshold read afterwards, and what every Read of the bag answers.
    struct Case {
        const char* what;
        bool present;
        VARIANT stored;
        HRESULT result;
        SHORT after;
        HRESULT bagFailure;
    };
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"7");
    // For example, 300 is refused by the setter and Load reports E_FAIL with 42 kept; the text "7"
    // is converted and stored as 7; a failing bag's own error is passed back.
    const Case cases[] = {
        {"absent: unchanged", false, ShortVariant(0), S_OK, 42, S_OK},
        {"refused by the setter", true, ShortVariant(300), E_FAIL, 42, S_OK},
        {"negative", true, ShortVariant(-1), E_FAIL, 42, S_OK},
        {"text that reads as a number", true, text, S_OK, 7, S_OK},
        {"the bag fails", true, ShortVariant(7), STG_E_READFAULT, 42, STG_E_READFAULT},
    };
    // Each case gets a fresh bag, and the threshold is set back to 42 afterwards, so every case
    // starts from 42.
    for (const Case& c : cases) {
        Bag other;
        other.failure = c.bagFailure;
        if (c.present) {
            VARIANT copy;
            VariantInit(&copy);
            // Copies the stored value so that Put's clear frees only the copy; the case's text
            // string is freed once, after the loop.
            VariantCopy(&copy, const_cast<VARIANT*>(&c.stored));
            other.Put(L"HuevantaThreshold", copy);
        }
        EXPECT_EQ(loader->Load(&other, nullptr), c.result) << c.what;
        b->get_HuevantaThreshold(&value);
        EXPECT_EQ(value, c.after) << c.what;
        b->put_HuevantaThreshold(42);
    }
    VariantClear(&text);
    EXPECT_EQ(loader->Load(nullptr, nullptr), E_POINTER);
}

TEST(TransformObject, StoragePersistenceAnswersButCannotPersist) {
    Ptr<IPersistStorage> storage;
    CreateTransform(storage, IID_IPersistStorage);
    CLSID clsid = {};
    EXPECT_EQ(storage->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Huevanta));
    Ptr<IStorage> file;
    // A temporary compound file with no name, deleted when its last reference is released.
    ASSERT_EQ(
        StgCreateDocfile(nullptr,
                         STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE,
                         0, &file.p),
        S_OK);
    // Even with a real storage, initialising, saving, loading and the dirty query all fail; only
    // SaveCompleted and HandsOffStorage succeed.
    EXPECT_EQ(storage->InitNew(file.p), E_FAIL);
    EXPECT_EQ(storage->Save(file.p, FALSE), E_FAIL);
    EXPECT_EQ(storage->Load(file.p), E_FAIL);
    EXPECT_EQ(storage->IsDirty(), E_FAIL);
    EXPECT_EQ(storage->SaveCompleted(nullptr), S_OK);
    EXPECT_EQ(storage->HandsOffStorage(), S_OK);
}

TEST(TransformObject, LateBoundThresholdByDispid1) {
    Ptr<IDispatch> dispatch;
    CreateTransform(dispatch, IID_IDispatch);
    // GetIDsOfNames takes a non-const array of names, hence the cast.
    LPOLESTR name = const_cast<LPOLESTR>(L"HuevantaThreshold");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 1);
    VARIANT value = ShortVariant(33);
    DISPID put = DISPID_PROPERTYPUT;
    // One argument, named DISPID_PROPERTYPUT, as a property put requires.
    DISPPARAMS parameters = {&value, &put, 1, 1};
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &parameters,
                               nullptr, nullptr, nullptr),
              S_OK);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 33);
    // parameters points at value, so reassigning value changes the argument; 256 is outside the
    // threshold's range and the put fails.
    value = ShortVariant(256);
    EXPECT_TRUE(FAILED(dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                        &parameters, nullptr, nullptr, nullptr)));
    // The effect's members dispatch too.
    name = const_cast<LPOLESTR>(L"Duration");
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    // The effect's Duration member is reached through the same dispatch, with ID 10003.
    EXPECT_EQ(id, 10003);
}

}  // namespace
