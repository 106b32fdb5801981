// Setup and Execute of the shipped transform over in-memory surfaces under Wine, and its
// property page with a page site of the test's own. What holds whatever the screen's profile:
// the threshold changes no pixel, alpha is kept, pure white stays, blending keeps what a
// transparent pixel does not cover, a clip with nothing to draw is refused; without a profile of
// its own the screen has the system's sRGB profile and pixels pass through.
// clang-format off
#include <windows.h>
#include <icm.h>  // needs windows.h first
// clang-format on

#include <gtest/gtest.h>
#include <ocidl.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/screen_associations.h"
#include "tests/transform/server/failing_allocation.h"
#include "tests/transform/server/stack_unknown.h"
#include "tests/transform/server/transform_library.h"
#include "transform/correction/profile_reader.h"

namespace {

constexpr ULONG kWidth = 24, kHeight = 10;

// Straight samples: pure white, transparent, half transparent and opaque colours.
std::vector<DXSAMPLE> Picture() {
    std::vector<DXSAMPLE> p(kWidth * kHeight);
    uint32_t x = 12345;
    for (DXSAMPLE& s : p) {
        x = x * 1103515245u + 12345u;
        s = {uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24), uint8_t(x >> 4)};
    }
    p[0] = {255, 255, 255, 255};
    p[1] = {10, 20, 30, 0};
    p[2] = {10, 20, 30, 128};
    p[3] = {10, 20, 30, 255};
    return p;
}

void Fill(IDXSurface* surface, const std::vector<DXSAMPLE>& samples) {
    Ptr<IDXARGBReadWritePtr> w;
    ASSERT_EQ(surface->LockSurface(nullptr, INFINITE, DXLOCKF_READWRITE, IID_IDXARGBReadWritePtr,
                                   w.put(), nullptr),
              S_OK);
    for (ULONG y = 0; y < kHeight; ++y) {
        w->MoveToRow(y);
        w->PackAndMove(&samples[y * kWidth], kWidth);
    }
}

std::vector<DXSAMPLE> Premultiplied(IDXSurface* surface) {
    std::vector<DXSAMPLE> out(kWidth * kHeight);
    Ptr<IDXARGBReadPtr> r;
    EXPECT_EQ(
        surface->LockSurface(nullptr, INFINITE, DXLOCKF_READ, IID_IDXARGBReadPtr, r.put(), nullptr),
        S_OK);
    for (ULONG y = 0; r.p && y < kHeight; ++y) {
        r->MoveToRow(y);
        r->UnpackPremult(&out[y * kWidth], kWidth, FALSE);
    }
    return out;
}

void NewSurface(Ptr<IDXSurface>& surface, DXSAMPLEFORMAT format,
                const std::vector<DXSAMPLE>& samples) {
    ASSERT_EQ(CreateMemorySurface(kWidth, kHeight, format, &surface.p), S_OK);
    Fill(surface.p, samples);
}

// Runs the transform once; the output starts as background.
HRESULT Transform(IDXTransform* t, IDXSurface* in, IDXSurface* out, bool over,
                  const DXBNDS* clip = nullptr, const DXVEC* placement = nullptr) {
    t->SetMiscFlags(over ? DXTMF_BLEND_WITH_OUTPUT : 0);
    IUnknown* ins[] = {in};
    IUnknown* outs[] = {out};
    HRESULT hr = t->Setup(ins, 1, outs, 1, 0);
    if (SUCCEEDED(hr)) hr = t->Execute(nullptr, clip, placement);
    t->Setup(nullptr, 0, nullptr, 0, 0);
    return hr;
}

struct Band1 {
    Ptr<IDXTransform> t;
    Band1() {
        CreateTransform(t, IID_IDXTransform);
        Ptr<IDXBandSettings> bands;
        EXPECT_EQ(t->QueryInterface(IID_IDXBandSettings, bands.put()), S_OK);
        EXPECT_EQ(bands->SetMaxBands(1), S_OK);
        EXPECT_EQ(bands->SetMaxBands(5), E_INVALIDARG);
    }
};

// A surface that fails what the test asks, around a real one.
class FailingSurface : public StackUnknown<IDXSurface, &IID_IDXSurface, true> {
  public:
    IDXSurface* real;
    HRESULT boundsResult = S_OK, lockResult = S_OK;
    explicit FailingSurface(IDXSurface* r) : real(r) {}
    // A success code other than S_OK comes with the real bounds.
    STDMETHODIMP GetBounds(DXBNDS* b) override {
        if (FAILED(boundsResult)) return boundsResult;
        const HRESULT hr = real->GetBounds(b);
        return boundsResult == S_OK ? hr : boundsResult;
    }
    STDMETHODIMP GetPixelFormat(DXSAMPLEFORMAT* f) override { return real->GetPixelFormat(f); }
    STDMETHODIMP LockSurface(const DXBNDS* b, ULONG t, DWORD f, REFIID riid, void** p,
                             ULONG* g) override {
        if (FAILED(lockResult)) {
            *p = nullptr;
            return lockResult;
        }
        return real->LockSurface(b, t, f, riid, p, g);
    }
};

TEST(TransformExecution, SetupAndExecuteFailures) {
    Band1 x;
    Ptr<IDXSurface> in, out;
    NewSurface(in, DXPF_ARGB32, Picture());
    NewSurface(out, DXPF_PMARGB32, std::vector<DXSAMPLE>(kWidth * kHeight));
    EXPECT_EQ(x.t->Execute(nullptr, nullptr, nullptr), E_UNEXPECTED);  // no surfaces yet
    IUnknown* two[] = {in.p, in.p};
    IUnknown* one[] = {out.p};
    IUnknown* none[] = {nullptr};
    IUnknown* notSurface[] = {x.t.p};
    EXPECT_EQ(x.t->Setup(two, 2, one, 1, 0), E_INVALIDARG);
    EXPECT_EQ(x.t->Setup(none, 1, one, 1, 0), E_INVALIDARG);
    EXPECT_EQ(x.t->Setup(notSurface, 1, one, 1, 0), E_NOINTERFACE);

    const HRESULT kRefused = HRESULT(0x80040201);
    const std::vector<DXSAMPLE> before = Premultiplied(out.p);
    FailingSurface input(in.p), output(out.p);
    IUnknown* ins[] = {&input};
    IUnknown* outs[] = {&output};
    // Bounds that cannot be read fail the setup, which keeps no surface.
    input.boundsResult = kRefused;
    EXPECT_EQ(x.t->Setup(ins, 1, outs, 1, 0), kRefused);
    EXPECT_EQ(input.refs, 1);
    EXPECT_EQ(x.t->Execute(nullptr, nullptr, nullptr), E_UNEXPECTED);
    // Bounds read with another success code: the setup succeeds with S_OK.
    input.boundsResult = S_FALSE;
    EXPECT_EQ(x.t->Setup(ins, 1, outs, 1, 0), S_OK);
    EXPECT_EQ(x.t->Setup(nullptr, 0, nullptr, 0, 0), S_OK);
    input.boundsResult = S_OK;
    // A refused input lock, then a refused output lock: the result, nothing written, the input's
    // lock given back.
    for (FailingSurface* refusing : {&input, &output}) {
        refusing->lockResult = kRefused;
        EXPECT_EQ(Transform(x.t.p, &input, &output, false), kRefused);
        refusing->lockResult = S_OK;
        EXPECT_TRUE(Premultiplied(out.p) == before);
        EXPECT_EQ(RefCount(in.p), 1u);
        EXPECT_EQ(input.refs, 1);
    }
}

// A threshold change that another thread asks for while an execution runs: the test's input
// surface, asked for its bounds by Execute under the object lock, starts that thread, waits up to
// half a second for its end, and refuses (which ends the execution at once). The change has to
// wait for the object lock, so the wait runs out and the threshold is still the old one; it lands
// after Execute. One thread runs at a time (two at once crash under the i386 emulator): the
// setter's thread blocks in the lock, and the test waits for its end as soon as Execute returns.
struct ThresholdChange {
    IHuevanta* effect;
    HANDLE asking;  // set just before the setter is called
};

DWORD WINAPI SetThresholdOnThisThread(void* argument) {
    ThresholdChange* change = static_cast<ThresholdChange*>(argument);
    SetEvent(change->asking);
    change->effect->put_HuevantaThreshold(7);
    return 0;
}

class SurfaceThatStartsAChange : public FailingSurface {
  public:
    using FailingSurface::FailingSurface;
    ThresholdChange* change = nullptr;  // armed after Setup, which reads the bounds too
    HANDLE thread = nullptr;
    DWORD waited = 0;
    SHORT thresholdMeanwhile = -1;
    STDMETHODIMP GetBounds(DXBNDS* b) override {
        if (!change) return FailingSurface::GetBounds(b);
        thread = CreateThread(nullptr, 0, SetThresholdOnThisThread, change, 0, nullptr);
        if (thread) {
            WaitForSingleObject(change->asking, INFINITE);
            waited = WaitForSingleObject(thread, 500);
            change->effect->get_HuevantaThreshold(&thresholdMeanwhile);
        }
        change = nullptr;
        return E_ABORT;
    }
};

TEST(TransformExecution, ThresholdSetOnAnotherThreadWaitsForTheRunningExecution) {
    Band1 x;
    Ptr<IHuevanta> effect;
    ASSERT_EQ(x.t->QueryInterface(IID_IHuevanta, effect.put()), S_OK);
    Ptr<IDXSurface> in, out;
    NewSurface(in, DXPF_ARGB32, Picture());
    NewSurface(out, DXPF_PMARGB32, std::vector<DXSAMPLE>(kWidth * kHeight));
    ThresholdChange change = {effect.p, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    ASSERT_NE(change.asking, nullptr);
    SurfaceThatStartsAChange input(in.p);
    IUnknown* ins[] = {&input};
    IUnknown* outs[] = {out.p};
    ASSERT_EQ(x.t->Setup(ins, 1, outs, 1, 0), S_OK);
    input.change = &change;
    EXPECT_EQ(x.t->Execute(nullptr, nullptr, nullptr), E_ABORT);
    ASSERT_NE(input.thread, nullptr);
    WaitForSingleObject(input.thread, INFINITE);
    CloseHandle(input.thread);
    CloseHandle(change.asking);
    EXPECT_EQ(input.waited, DWORD(WAIT_TIMEOUT)) << "the threshold changed during the execution";
    EXPECT_EQ(input.thresholdMeanwhile, 255);
    SHORT after = -1;
    EXPECT_EQ(effect->get_HuevantaThreshold(&after), S_OK);
    EXPECT_EQ(after, 7);
    EXPECT_EQ(x.t->Setup(nullptr, 0, nullptr, 0, 0), S_OK);
}

// The surfaces' pointers answer to this library's identifiers, not to the platform's, which
// name another member list.
TEST(TransformExecution, PointersAnswerOnlyToTheirOwnIdentifiers) {
    const IID kPlatformReadPtr = {
        0xEAAAC2D6, 0xC290, 0x11D1, {0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
    const IID kPlatformReadWritePtr = {
        0xEAAAC2D7, 0xC290, 0x11D1, {0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
    Ptr<IDXSurface> surface;
    NewSurface(surface, DXPF_ARGB32, Picture());
    for (const IID* iid : {&kPlatformReadPtr, &kPlatformReadWritePtr}) {
        Ptr<IUnknown> pointer;
        EXPECT_EQ(surface->LockSurface(nullptr, INFINITE, DXLOCKF_READWRITE, *iid, pointer.put(),
                                       nullptr),
                  E_NOINTERFACE);
        EXPECT_EQ(pointer.p, nullptr);
    }
}

TEST(TransformExecution, WhatHoldsWhateverTheScreensProfile) {
    Band1 x;
    Ptr<IHuevanta> effect;
    ASSERT_EQ(x.t->QueryInterface(IID_IHuevanta, effect.put()), S_OK);
    const std::vector<DXSAMPLE> picture = Picture();
    Ptr<IDXSurface> in, a, b;
    NewSurface(in, DXPF_ARGB32, picture);
    NewSurface(a, DXPF_PMARGB32, std::vector<DXSAMPLE>(kWidth * kHeight));
    NewSurface(b, DXPF_PMARGB32, std::vector<DXSAMPLE>(kWidth * kHeight));
    ASSERT_EQ(Transform(x.t.p, in.p, a.p, false), S_OK);
    ASSERT_EQ(effect->put_HuevantaThreshold(0), S_OK);
    ASSERT_EQ(Transform(x.t.p, in.p, b.p, false), S_OK);
    const std::vector<DXSAMPLE> out = Premultiplied(a.p);
    EXPECT_TRUE(out == Premultiplied(b.p)) << "the threshold changed pixels";
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i].Alpha, picture[i].Alpha) << i;
    EXPECT_TRUE(out[0] == (DXSAMPLE{255, 255, 255, 255}));
    EXPECT_TRUE(out[1] == (DXSAMPLE{0, 0, 0, 0}));

    // Blending over a background, straight output (through the scratch row): the transparent
    // pixel keeps the background, the opaque ones replace it.
    const std::vector<DXSAMPLE> background(kWidth * kHeight, DXSAMPLE{40, 80, 120, 255});
    Ptr<IDXSurface> c;
    NewSurface(c, DXPF_ARGB32, background);
    ASSERT_EQ(Transform(x.t.p, in.p, c.p, true), S_OK);
    const std::vector<DXSAMPLE> blended = Premultiplied(c.p);
    EXPECT_TRUE(blended[1] == background[1]);
    EXPECT_TRUE(blended[0] == out[0]);
    EXPECT_TRUE(blended[3] == out[3]);
    EXPECT_EQ(blended[2].Alpha, 255);

    // A clip that leaves nothing to draw is refused before the work routine runs. A clip placed
    // elsewhere writes only its own rectangle.
    Ptr<IDXSurface> d;
    NewSurface(d, DXPF_PMARGB32, background);
    const DXBNDS empty = {0, 0, 0, LONG(kHeight)}, outside = {30, 0, 40, 5};
    for (const DXBNDS* nothing : {&empty, &outside}) {
        DebugTextCapture trace;
        EXPECT_EQ(Transform(x.t.p, in.p, d.p, false, nothing), E_INVALIDARG);
        EXPECT_EQ(trace.events(), std::vector<std::string>{"OnSetup invoked\n"});
    }
    EXPECT_TRUE(Premultiplied(d.p) == background);
    const DXBNDS clip = {2, 1, 6, 4};
    const DXVEC at = {10, 5};
    EXPECT_EQ(Transform(x.t.p, in.p, d.p, false, &clip, &at), S_OK);
    const std::vector<DXSAMPLE> placed = Premultiplied(d.p);
    for (ULONG y = 0; y < kHeight; ++y)
        for (ULONG x2 = 0; x2 < kWidth; ++x2) {
            const bool inside = x2 >= 10 && x2 < 14 && y >= 5 && y < 8;
            const DXSAMPLE want = inside ? out[(y - 4) * kWidth + (x2 - 8)] : background[0];
            EXPECT_TRUE(placed[y * kWidth + x2] == want) << x2 << "," << y;
        }
}

// Memory that runs out at any allocation of an execution: E_OUTOFMEMORY, or S_OK where only
// the correction could not be had (pixels then pass through); and a host's surface that does
// not fit: E_OUTOFMEMORY. No exception leaves Execute or CreateMemorySurface.
TEST(TransformExecution, OutOfMemoryIsAnAnswer) {
    Band1 x;
    Ptr<IDXSurface> in, out;
    NewSurface(in, DXPF_ARGB32, Picture());
    NewSurface(out, DXPF_ARGB32, std::vector<DXSAMPLE>(kWidth * kHeight));
    IUnknown* ins[] = {in.p};
    IUnknown* outs[] = {out.p};
    ASSERT_EQ(x.t->Setup(ins, 1, outs, 1, 0), S_OK);
    {
        FailingAllocation allocation(Dll().module);
        ASSERT_TRUE(allocation.Patched());
        bool refused = true;
        for (long allowed = 0; refused; ++allowed) {
            allocation.Arm(allowed);
            const HRESULT hr = x.t->Execute(nullptr, nullptr, nullptr);
            refused = allocation.Disarm();
            EXPECT_TRUE(hr == S_OK || (refused && hr == E_OUTOFMEMORY))
                << std::hex << hr << " after " << std::dec << allowed << " allocations";
        }
    }
    x.t->Setup(nullptr, 0, nullptr, 0, 0);

    // The host's surface: a picture too large for the address space left.
    std::vector<void*> reserved;
    reserved.reserve(256);
    for (SIZE_T size = SIZE_T(1) << 30; size >= (SIZE_T(1) << 24) && reserved.size() < 256;) {
        if (void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
            reserved.push_back(block);
        else
            size /= 2;
    }
    IDXSurface* surface = nullptr;
    const HRESULT hr = CreateMemorySurface(0x4000, 0x4000, DXPF_ARGB32, &surface);
    for (void* block : reserved) VirtualFree(block, 0, MEM_RELEASE);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(surface, nullptr);
}

// The screen's own profile associations, lifted for one test and put back after it.
class ScreenWithoutProfile : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "GetICMProfileA needs an X display";
        device_ = MonitorAssociationDevice();
        ASSERT_FALSE(device_.empty());
        lifted_ = LiftScreenProfiles(device_);
    }
    void TearDown() override { RestoreScreenProfiles(device_, lifted_); }
    std::string device_;
    std::vector<std::string> lifted_;
};

TEST_F(ScreenWithoutProfile, PixelsPassThrough) {
    EXPECT_TRUE(IsSystemSrgbProfilePath(ScreenProfilePath().c_str())) << ScreenProfilePath();
    Band1 x;
    const std::vector<DXSAMPLE> picture = Picture();
    Ptr<IDXSurface> in, out;
    NewSurface(in, DXPF_ARGB32, picture);
    NewSurface(out, DXPF_PMARGB32, std::vector<DXSAMPLE>(kWidth * kHeight));
    ASSERT_EQ(Transform(x.t.p, in.p, out.p, false), S_OK);
    EXPECT_TRUE(Premultiplied(out.p) == Premultiplied(in.p));
}

// A page site of the test's own: counts the page's status changes, and runs a test's step once,
// inside the page's next one, when it is given one.
class Site : public StackUnknown<IPropertyPageSite, &IID_IPropertyPageSite> {
  public:
    std::vector<DWORD> changes;
    std::function<void()> onStatusChange;
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        changes.push_back(flags);
        if (onStatusChange) {
            const std::function<void()> step = std::move(onStatusChange);
            onStatusChange = nullptr;
            step();
        }
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* id) override {
        *id = 0x0409;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

class PropertyPage : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the page's dialog needs an X display";
        parent_ = CreateWindowA("STATIC", "page host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        ASSERT_EQ(Create(CLSID_HuevantaPP, nullptr, IID_IPropertyPage, page_.put()), S_OK);
        ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
    }
    void TearDown() override {
        if (page_.p) {
            page_->Deactivate();
            page_->SetObjects(0, nullptr);
            page_->SetPageSite(nullptr);
        }
        page_.Reset();
        if (parent_) DestroyWindow(parent_);
    }
    void Open(std::vector<IUnknown*> objects) {
        ASSERT_EQ(page_->SetObjects(ULONG(objects.size()), objects.data()), S_OK);
        const RECT area = {0, 0, 200, 60};
        ASSERT_EQ(page_->Activate(parent_, &area, FALSE), S_OK);
        HWND dialog = FindWindowExA(parent_, nullptr, nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        field_ = GetDlgItem(dialog, 201);
        ASSERT_NE(field_, nullptr);
    }
    std::string Field() {
        char text[64] = {};
        GetWindowTextA(field_, text, sizeof text);
        return text;
    }
    HWND parent_ = nullptr, field_ = nullptr;
    Site site_;
    Ptr<IPropertyPage> page_;
};

SHORT Threshold(IUnknown* object) {
    Ptr<IHuevanta> t;
    EXPECT_EQ(object->QueryInterface(IID_IHuevanta, t.put()), S_OK);
    SHORT v = -1;
    t->get_HuevantaThreshold(&v);
    return v;
}

TEST_F(PropertyPage, AppliesTheFieldToEverySelectedTransform) {
    Ptr<IUnknown> t[3];
    for (auto& one : t) CreateTransform(one, IID_IUnknown);
    Open({t[0].p, t[1].p, t[2].p});
    EXPECT_EQ(Field(), "255");
    // Filling the field on opening raised EN_CHANGE: dirty at once, the site told once.
    EXPECT_EQ(page_->IsPageDirty(), S_OK);
    EXPECT_EQ(site_.changes, std::vector<DWORD>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE});

    struct Case {
        const char* text;
        SHORT stored;  // in every object after Apply
    } cases[] = {{"100", 100}, {"300", 100}, {"abc", 0}, {"12", 12}, {"", 0}, {"65791", 255}};
    for (const Case& c : cases) {
        SetWindowTextA(field_, c.text);
        EXPECT_EQ(page_->IsPageDirty(), S_OK) << c.text;
        EXPECT_EQ(page_->Apply(), S_OK) << c.text;
        EXPECT_EQ(page_->IsPageDirty(), S_FALSE) << c.text;
        for (auto& one : t) EXPECT_EQ(Threshold(one.p), c.stored) << c.text;
    }
    // Opening made the page dirty; each case after the first made it dirty again.
    EXPECT_EQ(site_.changes.size(), sizeof cases / sizeof cases[0]);

    PROPPAGEINFO info = {};
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"&Threshold Info");
    EXPECT_STREQ(info.pszHelpFile, L"NoHelp.hlp");
    EXPECT_TRUE(info.pszDocString && info.pszDocString[0]);
    EXPECT_GT(info.size.cx, 129);  // 129 x 37 dialog units, wider than as many pixels
    EXPECT_GT(info.size.cy, 37);
    EXPECT_EQ(info.dwHelpContext, 0u);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
    CoTaskMemFree(info.pszDocString);
}

// Without its dialog (not yet activated) the page holds no value: Apply writes nothing.
TEST(PropertyPageWithoutDialog, ApplyWritesNothing) {
    Ptr<IUnknown> transform;
    CreateTransform(transform, IID_IUnknown);
    Ptr<IPropertyPage> page;
    ASSERT_EQ(Create(CLSID_HuevantaPP, nullptr, IID_IPropertyPage, page.put()), S_OK);
    IUnknown* objects[] = {transform.p};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Threshold(transform.p), 255);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

DWORD WINAPI ReleaseOnThisThread(void* page) {
    static_cast<IPropertyPage*>(page)->Release();
    return 0;
}

// Runs on a second thread while this one waits: one thread runs at a time (two at once crash
// under the i386 emulator).
void OnAnotherThread(LPTHREAD_START_ROUTINE routine, void* argument) {
    HANDLE thread = CreateThread(nullptr, 0, routine, argument, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// Runs a frame's step inside a message of the page's dialog (the page tells its site that it
// became dirty), a step that ends with the frame letting go of the page: the page lives until
// the message returns; then the dialog closes (at once, or through its own thread's messages)
// and the page goes, with the selected object it held. SCOPED_TRACE would start a thread
// (GoogleTest's per-thread trace), so each check names the case itself.
void LetGoInsideAMessage(Ptr<IPropertyPage>& page, Site& site, HWND field, const char* name,
                         const std::function<void()>& step) {
    Ptr<IUnknown> transform;
    CreateTransform(transform, IID_IUnknown);
    IUnknown* objects[] = {transform.p};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK) << name;
    ASSERT_EQ(page->Apply(), S_OK) << name;  // clean: the next change tells the site
    const HWND dialog = GetParent(field);
    ULONG heldInside = 0;
    site.onStatusChange = [&] {
        step();
        heldInside = RefCount(transform.p);
    };
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(201, EN_CHANGE), LPARAM(field));
    EXPECT_EQ(heldInside, 2u) << name << ": the page was freed inside its dialog's message";
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_FALSE(IsWindow(dialog)) << name;
    EXPECT_EQ(RefCount(transform.p), 1u) << name << ": the page was not freed";
}

// The frame lets go of the page inside a message of its dialog, on the dialog's thread or
// another.
void ReleaseInsideAMessage(Ptr<IPropertyPage>& page, Site& site, HWND field, bool otherThread) {
    LetGoInsideAMessage(page, site, field, otherThread ? "on another thread" : "on its thread",
                        [&] {
                            IPropertyPage* last = page.p;
                            page.p = nullptr;
                            if (otherThread)
                                OnAnotherThread(ReleaseOnThisThread, last);
                            else
                                last->Release();
                        });
}

TEST_F(PropertyPage, ReleasedInsideAMessageOfItsDialog) {
    Open({});
    ReleaseInsideAMessage(page_, site_, field_, false);
}

TEST_F(PropertyPage, ReleasedOnAnotherThreadInsideAMessageOfItsDialog) {
    Open({});
    ReleaseInsideAMessage(page_, site_, field_, true);
}

// The ways a frame ends a page and its dialog on the dialog's thread: each frees the page and
// closes the dialog.
TEST_F(PropertyPage, EveryWayOfEndingFreesThePage) {
    enum End { kDeactivateThenRelease, kReleaseWithoutDeactivate, kParentDestroyedThenRelease };
    for (End end :
         {kDeactivateThenRelease, kReleaseWithoutDeactivate, kParentDestroyedThenRelease}) {
        Ptr<IUnknown> transform;
        CreateTransform(transform, IID_IUnknown);
        const HWND parent = CreateWindowA("STATIC", "page host", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                          200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        Ptr<IPropertyPage> page;
        ASSERT_EQ(Create(CLSID_HuevantaPP, nullptr, IID_IPropertyPage, page.put()), S_OK);
        IUnknown* objects[] = {transform.p};
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
        ASSERT_EQ(page->Activate(parent, nullptr, FALSE), S_OK);
        const HWND dialog = FindWindowExA(parent, nullptr, nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        if (end == kDeactivateThenRelease) {
            EXPECT_EQ(page->Deactivate(), S_OK) << end;
        }
        if (end == kParentDestroyedThenRelease) DestroyWindow(parent);
        EXPECT_EQ(RefCount(transform.p), 2u) << end;  // the frame still holds the page
        page.Reset();
        EXPECT_FALSE(IsWindow(dialog)) << end;
        EXPECT_EQ(RefCount(transform.p), 1u) << end << ": the page was not freed";
        if (end != kParentDestroyedThenRelease) DestroyWindow(parent);
    }
}

// A second dialog of the page, opened and ended on the calling thread: by Deactivate, or by its
// parent going.
enum class SecondEnd { kDeactivate, kParentDestroyed };
struct SecondDialog {
    IPropertyPage* page;
    SecondEnd end;
    HRESULT activated = E_FAIL;
    bool ended = false;
};

DWORD WINAPI OpenAndEndASecondDialog(void* argument) {
    SecondDialog* second = static_cast<SecondDialog*>(argument);
    const HWND parent = CreateWindowA("STATIC", "second host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                      nullptr, nullptr, nullptr, nullptr);
    if (!parent) return 1;
    second->activated = second->page->Activate(parent, nullptr, FALSE);
    const HWND dialog = FindWindowExA(parent, nullptr, nullptr, nullptr);
    if (second->end == SecondEnd::kDeactivate) second->page->Deactivate();
    DestroyWindow(parent);
    second->ended = dialog && !IsWindow(dialog);
    return 0;
}

// Inside a message of the page's dialog the frame ends that dialog, opens a second (on this
// thread or another) and ends it too, then lets go of the page: each dialog lets go of the page
// once.
void EndTwoDialogsInsideAMessage(Ptr<IPropertyPage>& page, Site& site, HWND field, SecondEnd end,
                                 bool otherThread) {
    const char* const name =
        end == SecondEnd::kDeactivate ? "second deactivated" : "second's parent destroyed";
    SecondDialog second = {page.p, end};
    LetGoInsideAMessage(page, site, field, name, [&] {
        EXPECT_EQ(page->Deactivate(), S_OK) << name;
        if (otherThread)
            OnAnotherThread(OpenAndEndASecondDialog, &second);
        else
            OpenAndEndASecondDialog(&second);
        page.Reset();
    });
    EXPECT_EQ(second.activated, S_OK) << name;
    EXPECT_TRUE(second.ended) << name;
}

TEST_F(PropertyPage, TwoDialogsEndedInsideOneMessage) {
    for (SecondEnd end : {SecondEnd::kDeactivate, SecondEnd::kParentDestroyed}) {
        if (!page_.p) {
            ASSERT_EQ(Create(CLSID_HuevantaPP, nullptr, IID_IPropertyPage, page_.put()), S_OK);
            ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
        }
        Open({});
        EndTwoDialogsInsideAMessage(page_, site_, field_, end, false);
    }
}

TEST_F(PropertyPage, SecondDialogOnAnotherThreadEndedInsideAMessageOfTheFirst) {
    Open({});
    EndTwoDialogsInsideAMessage(page_, site_, field_, SecondEnd::kDeactivate, true);
}

// The dialog's hold on its page is allocated when the dialog starts: without memory, Activate
// fails with no dialog left behind, and the page can be activated again.
TEST_F(PropertyPage, ActivateWithoutMemoryFails) {
    FailingAllocation allocation(Dll().module);
    ASSERT_TRUE(allocation.Patched());
    allocation.Arm(0);
    const HRESULT activated = page_->Activate(parent_, nullptr, FALSE);
    EXPECT_TRUE(allocation.Disarm());
    EXPECT_EQ(activated, E_OUTOFMEMORY);
    EXPECT_EQ(FindWindowExA(parent_, nullptr, nullptr, nullptr), nullptr);
    Open({});
    EXPECT_EQ(Field(), "");
}

// A transform of the test's own whose threshold setter runs a test's step in the page's call.
class ProbedTransform : public StackUnknown<IHuevanta, &IID_IHuevanta> {
  public:
    std::function<void()> onPut;
    SHORT threshold = 255;
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP get_Capabilities(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Progress(float*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Progress(float) override { return E_NOTIMPL; }
    STDMETHODIMP get_StepResolution(float*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Duration(float*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Duration(float) override { return E_NOTIMPL; }
    STDMETHODIMP get_HuevantaThreshold(SHORT* value) override {
        *value = threshold;
        return S_OK;
    }
    STDMETHODIMP put_HuevantaThreshold(SHORT value) override {
        threshold = value;
        if (onPut) onPut();
        return S_OK;
    }
};

struct SiteSetting {
    IPropertyPage* page;
    IPropertyPageSite* site;
};

DWORD WINAPI SetSiteOnThisThread(void* setting) {
    const SiteSetting* s = static_cast<const SiteSetting*>(setting);
    s->page->SetPageSite(s->site);  // takes the page's object lock
    return 0;
}

// Set while Apply runs: the page's field window is read (WM_GETTEXT) here.
std::function<void()>* g_onFieldRead;
HWND g_probedField;

LRESULT CALLBACK WatchFieldRead(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_GETTEXT && call->hwnd == g_probedField &&
        g_onFieldRead)
        (*g_onFieldRead)();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Apply may come on any thread while the dialog's thread waits for the page's object lock (its
// site's status change): Apply holds no lock of the page while it reads the field (a message to
// the dialog's thread) or writes an object (which waits for the object's running execution).
// Seen from a second thread that takes the page's lock, given ten seconds, while Apply waits in
// each of those calls.
TEST_F(PropertyPage, ApplyLeavesThePageFreeForUseOnAnotherThread) {
    ProbedTransform transform;
    Open({&transform});
    SetWindowTextA(field_, "42");
    std::vector<std::string> blocked;
    std::vector<HANDLE> waiting;
    SiteSetting setting = {page_.p, &site_};
    auto probe = [&](const char* where) {
        HANDLE thread = CreateThread(nullptr, 0, SetSiteOnThisThread, &setting, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        if (WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0) {
            CloseHandle(thread);
        } else {
            blocked.push_back(where);
            waiting.push_back(thread);
        }
    };
    std::function<void()> onFieldRead = [&] { probe("reading the field"); };
    transform.onPut = [&] { probe("writing the object"); };
    g_onFieldRead = &onFieldRead;
    g_probedField = field_;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchFieldRead, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(page_->Apply(), S_OK);
    UnhookWindowsHookEx(hook);
    g_onFieldRead = nullptr;
    transform.onPut = nullptr;
    for (HANDLE thread : waiting) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    EXPECT_EQ(transform.threshold, 42);
    EXPECT_EQ(blocked, std::vector<std::string>{}) << "the page's lock was held";
}

TEST_F(PropertyPage, ObjectsThatAreNotTransformsAreSkipped) {
    Ptr<IUnknown> transform, other;
    CreateTransform(transform, IID_IUnknown);
    ASSERT_EQ(CreateMemorySurface(1, 1, DXPF_ARGB32, reinterpret_cast<IDXSurface**>(other.put())),
              S_OK);
    Open({other.p, transform.p});
    EXPECT_EQ(Field(), "");  // the first object shows nothing
    SetWindowTextA(field_, "9");
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(Threshold(transform.p), 9);
}

}  // namespace
