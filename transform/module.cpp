// The library's entry point, its object map and its four exports.
#include <objbase.h>
#include <windows.h>

#include "HuevantaTransform_h.h"
#include "transform/com/com_module.h"
#include "transform/huevanta.h"
#include "transform/huevantapp.h"

namespace {

const ObjectMapEntry kObjectMap[] = {
    {&CLSID_Huevanta, CreateComObject<CHuevanta>, CHuevanta::UpdateRegistry},
    {&CLSID_HuevantaPP, CreateComObject<CHuevantaPP>, CHuevantaPP::UpdateRegistry},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module.Init(kObjectMap, sizeof kObjectMap / sizeof kObjectMap[0], instance,
                      &LIBID_HuevantaTRANSFORMLib);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        g_module.Term();
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() { return g_module.GetLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
    return g_module.GetClassObject(clsid, riid, out);
}

STDAPI DllRegisterServer() { return g_module.RegisterServer(); }

STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }
