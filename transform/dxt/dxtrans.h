// The image-transform interfaces that the transform, its hosts and the in-memory surfaces
// share. All carry this library's own identifiers: their member lists are the subset the
// transform uses, and an identifier names exactly one layout. Bounds are two-dimensional pixel
// rectangles.
#pragma once

#include <objbase.h>
#include <windows.h>

#include "transform/dxt/band_execution.h"
#include "transform/dxt/memory_surface.h"
#include "transform/dxt/samples.h"

typedef PixelBounds DXBNDS;
typedef PixelPoint DXVEC;

enum DXLOCKSURF { DXLOCKF_READ = 0, DXLOCKF_READWRITE = 1 };
// IDXTransform::SetMiscFlags: blend the result over what the output holds.
enum DXTMISCFLAGS { DXTMF_BLEND_WITH_OUTPUT = 1 };
constexpr ULONG kDefaultLockTimeOut = 500;  // milliseconds

extern const IID IID_IDXARGBReadPtr;       // {FD853FF2-A01A-4398-A6FD-6076AE21E10F}
extern const IID IID_IDXARGBReadWritePtr;  // {420C327C-B1EE-4B54-9B4C-E33FEB3A1DA0}
extern const IID IID_IDXSurface;
extern const IID IID_IDXBaseObject;
extern const IID IID_IDXTransform;
extern const IID IID_IDXSurfacePick;
extern const IID IID_IDXBandSettings;
extern const GUID CATID_DXImageTransform;  // {C501EDBE-9E70-11D1-9053-00C04FD9189D}

// A read pointer over a locked rectangle; rows count from its top.
struct IDXARGBReadPtr : public IUnknown {
    virtual void STDMETHODCALLTYPE MoveToRow(ULONG y) = 0;
    virtual DXSAMPLE* STDMETHODCALLTYPE Unpack(DXSAMPLE* samples, ULONG count, BOOL move) = 0;
    virtual DXPMSAMPLE* STDMETHODCALLTYPE UnpackPremult(DXPMSAMPLE* samples, ULONG count,
                                                        BOOL move) = 0;
};

struct IDXARGBReadWritePtr : public IDXARGBReadPtr {
    virtual void STDMETHODCALLTYPE PackAndMove(const DXSAMPLE* samples, ULONG count) = 0;
    virtual void STDMETHODCALLTYPE PackPremultAndMove(const DXPMSAMPLE* samples, ULONG count) = 0;
    // Blends premultiplied samples over the output; scratch (count samples) serves formats that
    // are not premultiplied.
    virtual void STDMETHODCALLTYPE OverArrayAndMove(DXBASESAMPLE* scratch,
                                                    const DXPMSAMPLE* samples, ULONG count) = 0;
};

struct IDXSurface : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetBounds(DXBNDS* bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(DXSAMPLEFORMAT* format) = 0;
    // Locks bounds for reading (DXLOCKF_READ) or reading and writing (DXLOCKF_READWRITE) and
    // hands out the pointer riid; generation may be null.
    virtual HRESULT STDMETHODCALLTYPE LockSurface(const DXBNDS* bounds, ULONG timeOut, DWORD flags,
                                                  REFIID riid, void** pointer,
                                                  ULONG* generation) = 0;
};

struct IDXBaseObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetGenerationId(ULONG* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE IncrementGenerationId(BOOL refresh) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectSize(ULONG* size) = 0;
};

struct IDXTransform : public IDXBaseObject {
    // One input and one output surface; no inputs and no outputs let go of the surfaces.
    virtual HRESULT STDMETHODCALLTYPE Setup(IUnknown* const* inputs, ULONG inputCount,
                                            IUnknown* const* outputs, ULONG outputCount,
                                            DWORD flags) = 0;
    // clip (input pixels; null: all of it) is drawn with its corner at placement (null: 0,0).
    virtual HRESULT STDMETHODCALLTYPE Execute(const GUID* request, const DXBNDS* clip,
                                              const DXVEC* placement) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMiscFlags(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMiscFlags(DWORD* flags) = 0;
};

struct IDXSurfacePick : public IUnknown {
    // S_OK with the input and the point in it, S_FALSE when the point hits no input.
    virtual HRESULT STDMETHODCALLTYPE PointPick(const DXVEC* point, ULONG* input,
                                                DXVEC* inputPoint) = 0;
};

// How many bands an execution may use at most (1..4; 1 runs on the caller's thread).
struct IDXBandSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetMaxBands(ULONG bands) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxBands(ULONG* bands) = 0;
};

// An in-memory surface of width x height samples in format (DXPF_PMARGB32 or DXPF_ARGB32).
HRESULT CreateMemorySurface(ULONG width, ULONG height, DXSAMPLEFORMAT format, IDXSurface** surface);
