// In-memory COM surfaces for hosts and tests: a MemorySurface behind IDXSurface, and the read
// and read/write pointers that its locks hand out. A pointer keeps its surface alive; the lock
// ends when the pointer is released. Locks do not exclude one another: bands lock disjoint
// rows, and the host does not write while an execution runs.
#include <new>

#include "transform/com/out_of_memory.h"
#include "transform/com/simple_unknown.h"
#include "transform/dxt/dxtrans.h"

namespace {

class SurfaceObject;

class SurfacePointer : public SimpleUnknown<IDXARGBReadWritePtr> {
  public:
    SurfacePointer(SurfaceObject* surface, MemorySurface* pixels, const DXBNDS& rect,
                   bool writable);
    ~SurfacePointer() override;

    void STDMETHODCALLTYPE MoveToRow(ULONG y) override { cursor_.MoveToRow(y); }
    DXSAMPLE* STDMETHODCALLTYPE Unpack(DXSAMPLE* samples, ULONG count, BOOL move) override {
        return cursor_.Unpack(samples, count, move != FALSE);
    }
    DXPMSAMPLE* STDMETHODCALLTYPE UnpackPremult(DXPMSAMPLE* samples, ULONG count,
                                                BOOL move) override {
        return cursor_.UnpackPremult(samples, count, move != FALSE);
    }
    void STDMETHODCALLTYPE PackAndMove(const DXSAMPLE* samples, ULONG count) override {
        if (writable_) cursor_.PackAndMove(samples, count);
    }
    void STDMETHODCALLTYPE PackPremultAndMove(const DXPMSAMPLE* samples, ULONG count) override {
        if (writable_) cursor_.PackPremultAndMove(samples, count);
    }
    void STDMETHODCALLTYPE OverArrayAndMove(DXBASESAMPLE* scratch, const DXPMSAMPLE* samples,
                                            ULONG count) override {
        if (writable_) cursor_.OverArrayAndMove(scratch, samples, count);
    }

  protected:
    bool Serves(REFIID riid) const override {
        return IsEqualIID(riid, IID_IDXARGBReadPtr) ||
               (writable_ && IsEqualIID(riid, IID_IDXARGBReadWritePtr));
    }

  private:
    SurfaceObject* surface_;
    SurfaceReadWriteCursor cursor_;
    bool writable_;
};

class SurfaceObject : public SimpleUnknown<IDXSurface> {
  public:
    SurfaceObject(ULONG width, ULONG height, DXSAMPLEFORMAT format)
        : pixels_(width, height, format) {}

    STDMETHODIMP GetBounds(DXBNDS* bounds) override {
        if (!bounds) return E_POINTER;
        *bounds = pixels_.bounds();
        return S_OK;
    }
    STDMETHODIMP GetPixelFormat(DXSAMPLEFORMAT* format) override {
        if (!format) return E_POINTER;
        *format = pixels_.format();
        return S_OK;
    }
    STDMETHODIMP LockSurface(const DXBNDS* bounds, ULONG, DWORD flags, REFIID riid, void** pointer,
                             ULONG* generation) override {
        if (!pointer) return E_POINTER;
        *pointer = nullptr;
        const DXBNDS rect = bounds ? *bounds : pixels_.bounds();
        if (!CanLock(pixels_, rect)) return E_INVALIDARG;
        const bool writable = (flags & DXLOCKF_READWRITE) != 0;
        SurfacePointer* locked = new (std::nothrow) SurfacePointer(this, &pixels_, rect, writable);
        if (!locked) return E_OUTOFMEMORY;
        const HRESULT hr = locked->QueryInterface(riid, pointer);
        locked->Release();
        if (SUCCEEDED(hr) && generation) *generation = 1;
        return hr;
    }

  protected:
    bool Serves(REFIID riid) const override { return IsEqualIID(riid, IID_IDXSurface); }

  private:
    MemorySurface pixels_;
};

SurfacePointer::SurfacePointer(SurfaceObject* surface, MemorySurface* pixels, const DXBNDS& rect,
                               bool writable)
    : surface_(surface), cursor_(pixels, rect), writable_(writable) {
    surface_->AddRef();
}

SurfacePointer::~SurfacePointer() { surface_->Release(); }

}  // namespace

HRESULT CreateMemorySurface(ULONG width, ULONG height, DXSAMPLEFORMAT format,
                            IDXSurface** surface) {
    if (!surface) return E_POINTER;
    *surface = nullptr;
    if (!IsSupportedSampleFormat(format) || width > 0x4000 || height > 0x4000) return E_INVALIDARG;
    // The pixels are allocated by the surface's constructor.
    return CatchOutOfMemory([&] {
        SurfaceObject* created = new (std::nothrow) SurfaceObject(width, height, format);
        if (!created) return E_OUTOFMEMORY;
        *surface = created;
        return S_OK;
    });
}
