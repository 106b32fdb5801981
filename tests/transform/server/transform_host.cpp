// An image-transform host for the tests and the demo: creates the transform by its ProgID,
// wraps pictures in in-memory surfaces, sets it up, executes it and writes the result.
//   transform_host JOB [+ JOB ...]      JOB: IN.bmp OUT.bmp [--bands N] [--over BG.bmp]
//                                            [--format pm|argb] [--threshold T]
// One run takes several jobs: each start of a 32-bit program under Wine has its cost.
// Prints the screen's profile as the system reports it; exit 1 when a job fails.
#include <objbase.h>
#include <windows.h>

#include <cstdio>

#include "HuevantaTransform_h.h"
#include "tests/transform/server/picture_job.h"
#include "transform/dxt/dxtrans.h"

namespace {

template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    void** put() { return reinterpret_cast<void**>(&p); }
};

HRESULT SurfaceOf(const BmpPicture& picture, DXSAMPLEFORMAT format, bool fill, IDXSurface** out) {
    HRESULT hr = CreateMemorySurface(picture.width, picture.height, format, out);
    if (FAILED(hr) || !fill) return hr;
    ComPtr<IDXARGBReadWritePtr> pointer;
    hr = (*out)->LockSurface(nullptr, INFINITE, DXLOCKF_READWRITE, IID_IDXARGBReadWritePtr,
                             pointer.put(), nullptr);
    if (FAILED(hr)) return hr;
    for (uint32_t y = 0; y < picture.height; ++y) {
        pointer.p->MoveToRow(y);
        pointer.p->PackAndMove(
            reinterpret_cast<const DXSAMPLE*>(&picture.bgra[size_t(y) * picture.width * 4]),
            picture.width);
    }
    return S_OK;
}

HRESULT PictureOfSurface(IDXSurface* surface, BmpPicture* picture) {
    ComPtr<IDXARGBReadPtr> pointer;
    const HRESULT hr = surface->LockSurface(nullptr, INFINITE, DXLOCKF_READ, IID_IDXARGBReadPtr,
                                            pointer.put(), nullptr);
    if (FAILED(hr)) return hr;
    for (uint32_t y = 0; y < picture->height; ++y) {
        pointer.p->MoveToRow(y);
        pointer.p->Unpack(
            reinterpret_cast<DXSAMPLE*>(&picture->bgra[size_t(y) * picture->width * 4]),
            picture->width, FALSE);
    }
    return S_OK;
}

HRESULT Run(IDXTransform* transform, const PictureJob& job) {
    BmpPicture picture, background;
    if (!ReadBmp(job.input, &picture)) return E_INVALIDARG;
    if (job.over && (!ReadBmp(job.background, &background) || background.width != picture.width ||
                     background.height != picture.height))
        return E_INVALIDARG;
    ComPtr<IDXSurface> in, out;
    HRESULT hr = SurfaceOf(picture, DXPF_ARGB32, true, &in.p);
    if (SUCCEEDED(hr))
        hr = SurfaceOf(job.over ? background : picture, job.outputFormat, job.over, &out.p);
    ComPtr<IDXBandSettings> bands;
    if (SUCCEEDED(hr)) hr = transform->QueryInterface(IID_IDXBandSettings, bands.put());
    if (SUCCEEDED(hr)) hr = bands.p->SetMaxBands(job.bands);
    if (SUCCEEDED(hr) && job.threshold >= 0) {
        ComPtr<IHuevanta> effect;
        hr = transform->QueryInterface(IID_IHuevanta, effect.put());
        if (SUCCEEDED(hr)) hr = effect.p->put_HuevantaThreshold(SHORT(job.threshold));
    }
    if (SUCCEEDED(hr)) hr = transform->SetMiscFlags(job.over ? DXTMF_BLEND_WITH_OUTPUT : 0);
    IUnknown* inputs[] = {in.p};
    IUnknown* outputs[] = {out.p};
    if (SUCCEEDED(hr)) hr = transform->Setup(inputs, 1, outputs, 1, 0);
    if (SUCCEEDED(hr)) hr = transform->Execute(nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = PictureOfSurface(out.p, &picture);
    if (SUCCEEDED(hr) && !WriteBmp(job.output, picture)) hr = E_FAIL;
    transform->Setup(nullptr, 0, nullptr, 0, 0);
    return hr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: transform_host IN.bmp OUT.bmp [options] [+ ...]\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    char profile[MAX_PATH] = {};
    DWORD size = sizeof profile;
    HDC screen = GetDC(nullptr);
    if (!screen || !GetICMProfileA(screen, &size, profile)) std::strcpy(profile, "(none)");
    if (screen) ReleaseDC(nullptr, screen);
    std::printf("screen profile: %s\n", profile);

    int status = 0;
    CLSID clsid;
    IDXTransform* transform = nullptr;
    HRESULT hr = CLSIDFromProgID(L"HuevantaTransform.Huevanta", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDXTransform,
                              reinterpret_cast<void**>(&transform));
    if (FAILED(hr)) {
        std::printf("cannot create HuevantaTransform.Huevanta: 0x%08lx\n", hr);
        status = 1;
    }
    for (int at = 1; transform && at < argc;) {
        PictureJob job;
        if (!ParsePictureJob(argc, argv, &at, &job)) {
            std::printf("malformed job\n");
            status = 1;
            break;
        }
        hr = Run(transform, job);
        std::printf("%s -> %s: 0x%08lx\n", job.input.c_str(), job.output.c_str(), hr);
        if (FAILED(hr)) status = 1;
    }
    if (transform) transform->Release();
    CoUninitialize();
    std::fflush(stdout);
    return status;
}
