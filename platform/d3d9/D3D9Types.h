/*
 * Supplies the vocabulary that the interfaces and the software device share: integer aliases,
 * enumerations, flag bits and plain records, with small constexpr helpers and no state. The
 * enumerations have a fixed 32-bit base, so a number without a name can still be cast to them and
 * passed in, and the device has to range-check what it receives. The records carry default values,
 * so a fresh one is initialised but not necessarily acceptable to the call it is meant for.
 */
#pragma once
// Stand-in for the Direct3D 9 type definitions: the formats, pools, usages,
// states, capability bits and records that the video scene and presenters use,
// with the values of the public documentation. Only what the software device
// honours or stores is here.
#include <cstdint>

#include "platform/com/HResult.h"
#include "platform/win/Messages.h"

namespace d3d9 {

using com::HRESULT;
using com::FAILED;
using com::SUCCEEDED;
using DWORD = uint32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using HMONITOR = uintptr_t;  // a monitor: its index + 1, 0 for none
using D3DCOLOR = uint32_t;   // 0xAARRGGBB

// Packs four channels with alpha on top: (255, 0, 128, 255) gives 0xFF0080FF. Each channel is
// masked to its low 8 bits, so 256 wraps to 0 instead of spilling into its neighbour.
constexpr D3DCOLOR D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3D9b_SDK_VERSION = 31;
// Combined with a version number by OR: 32 with this bit set is 0x80000020.
constexpr UINT D3D_SDK_DEBUG_BIT = 0x80000000;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// The YUV entries are four character codes with the first letter in the lowest byte: 'N' 0x4E, 'V'
// 0x56, '1' 0x31, '2' 0x32 make 0x3231564E.
enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_UYVY = 0x59565955,  // 'UYVY'
  D3DFMT_YUY2 = 0x32595559,  // 'YUY2'
  D3DFMT_NV12 = 0x3231564E,  // 'NV12'
};

// The pool decides what a resource can do: SetTexture refuses SYSTEMMEM and SCRATCH textures, and
// live DEFAULT resources hold up Reset on a plain device.
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };
enum D3DRESOURCETYPE : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
// The device takes DISCARD, FLIP and COPY, and FLIPEX just when it is extended; OVERLAY is
// refused.
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3,
                                D3DSWAPEFFECT_OVERLAY = 4, D3DSWAPEFFECT_FLIPEX = 5 };
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DPRIMITIVETYPE : uint32_t { D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3,
                                   D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6 };
enum D3DTRANSFORMSTATETYPE : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };
enum D3DSTATEBLOCKTYPE : uint32_t { D3DSBT_ALL = 1, D3DSBT_PIXELSTATE = 2, D3DSBT_VERTEXSTATE = 3 };
enum D3DSCANLINEORDERING : uint32_t { D3DSCANLINEORDERING_UNKNOWN = 0, D3DSCANLINEORDERING_PROGRESSIVE = 1 };

// Render states (the subset the scene sets; any other value is refused).
enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7, D3DRS_FILLMODE = 8, D3DRS_SHADEMODE = 9, D3DRS_ZWRITEENABLE = 14, D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19, D3DRS_DESTBLEND = 20, D3DRS_CULLMODE = 22, D3DRS_ZFUNC = 23, D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25, D3DRS_DITHERENABLE = 26, D3DRS_ALPHABLENDENABLE = 27, D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29, D3DRS_RANGEFOGENABLE = 48, D3DRS_STENCILENABLE = 52, D3DRS_LIGHTING = 137,
  D3DRS_MULTISAMPLEANTIALIAS = 161, D3DRS_SCISSORTESTENABLE = 174, D3DRS_ANTIALIASEDLINEENABLE = 176,
  D3DRS_BLENDOP = 171,
};
// Exclusive limit that SetRenderState and GetRenderState check, whether or not the enum names the
// number. It has to stay above the highest named state, 176.
constexpr uint32_t D3DRS_MAX = 210;

enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DBLEND : uint32_t { D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6 };
enum D3DBLENDOP : uint32_t { D3DBLENDOP_ADD = 1 };
enum D3DZBUFFERTYPE : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1, D3DSAMP_ADDRESSV = 2, D3DSAMP_ADDRESSW = 3, D3DSAMP_BORDERCOLOR = 4, D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6, D3DSAMP_MIPFILTER = 7,
};
// Exclusive limit for sampler state numbers; it also bounds the per-sampler copy loop for state
// blocks.
constexpr uint32_t D3DSAMP_MAX = 14;
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3,
                                    D3DTADDRESS_BORDER = 4 };

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1, D3DTSS_COLORARG1 = 2, D3DTSS_COLORARG2 = 3, D3DTSS_ALPHAOP = 4, D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6, D3DTSS_TEXCOORDINDEX = 11,
};
// Exclusive limit for texture stage state numbers, used the same way as D3DSAMP_MAX.
constexpr uint32_t D3DTSS_MAX = 33;
enum D3DTEXTUREOP : uint32_t { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
constexpr DWORD D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2;

// Vertex format bits.
constexpr DWORD D3DFVF_XYZ = 0x002;
// The bits are combined by OR: XYZ, DIFFUSE and TEX1 give 0x142, a vertex of three position
// floats, one colour and two texture coordinates, 12 + 4 + 8 = 24 bytes.
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_TEX1 = 0x100;

// Usage and lock flags.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

// Clear flags.
constexpr DWORD D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4;

// Behaviour flags of CreateDevice.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x02;
// The device methods take their lock whether or not this flag was given.
constexpr DWORD D3DCREATE_MULTITHREADED = 0x04;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

constexpr DWORD D3DPRESENTFLAG_VIDEO = 0x10;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;

// Capability bits the scene reads.
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
// Builds the version token that opens a pixel shader: (2, 0) gives 0xFFFF0200. The major number
// sits above the minor, so plain unsigned comparison orders versions, which CreatePixelShader
// relies on.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000 | major << 8 | minor; }

// Result codes (declared with the other HRESULTs).
constexpr HRESULT D3D_OK = com::S_OK;
using com::D3DERR_DEVICELOST;
using com::D3DERR_DEVICENOTRESET;
using com::D3DERR_INVALIDCALL;
using com::D3DERR_NOTAVAILABLE;
using com::D3DERR_NOTFOUND;
using com::D3DERR_OUTOFVIDEOMEMORY;
using com::D3DERR_WASSTILLDRAWING;
using com::S_PRESENT_MODE_CHANGED;
using com::S_PRESENT_OCCLUDED;

// right and bottom are exclusive: {0, 0, 2, 1} covers two pixels, and a rectangle with left equal
// to right is empty.
struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct D3DRECT {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct D3DDISPLAYMODE {
  UINT Width = 0, Height = 0, RefreshRate = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
};

// Size has to equal the size of the record, six 32-bit fields or 24 bytes, or GetDisplayModeEx
// refuses it. The initialiser takes care of that unless a caller zeroes the record.
struct D3DDISPLAYMODEEX {
  UINT Size = sizeof(D3DDISPLAYMODEEX);
  UINT Width = 0, Height = 0, RefreshRate = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DSCANLINEORDERING ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
};

// Read and written by the device, which fills in zero sizes, a zero buffer count and an unknown
// format. The defaults alone do not pass its checks: Windowed and SwapEffect have to be set by the
// caller.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth = 0, BackBufferHeight = 0;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  UINT BackBufferCount = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  DWORD MultiSampleQuality = 0;
  // Zero is none of the named effects, so forgetting to choose one makes the parameter check fail.
  D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT(0);
  win::HWND hDeviceWindow;
  BOOL Windowed = 0;
  BOOL EnableAutoDepthStencil = 0;
  D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  DWORD Flags = 0;
  UINT FullScreen_RefreshRateInHz = 0;
  UINT PresentationInterval = 0;
};

// The capability record, reduced to the fields this device reports.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  UINT AdapterOrdinal = 0;
  DWORD DevCaps = 0;
  DWORD TextureCaps = 0;
  DWORD TextureFilterCaps = 0;
  DWORD StretchRectFilterCaps = 0;
  DWORD MaxTextureWidth = 0, MaxTextureHeight = 0;
  // Upper limit for CreatePixelShader, in the form that D3DPS_VERSION builds.
  DWORD PixelShaderVersion = 0;
  DWORD VertexShaderVersion = 0;
  // One target matches SetRenderTarget and GetRenderTarget, which accept index 0 alone.
  DWORD NumSimultaneousRTs = 1;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
  DWORD Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  DWORD MultiSampleQuality = 0;
  UINT Width = 0, Height = 0;
};

struct D3DLOCKED_RECT {
  int32_t Pitch = 0;
  void* pBits = nullptr;
};

struct D3DVIEWPORT9 {
  DWORD X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0, MaxZ = 1;
};

// Row-major, for row vectors: a point is (x, y, z, 1) times the matrix.
struct D3DMATRIX {
  // Zero by default, not identity. With row vectors a translation sits in m[3][0] to m[3][2].
  float m[4][4] = {};
};

struct D3DRASTER_STATUS {
  BOOL InVBlank = 0;
  UINT ScanLine = 0;
};

struct D3DPRESENTSTATS {
  UINT PresentCount = 0, PresentRefreshCount = 0, SyncRefreshCount = 0;
  int64_t SyncQPCTime = 0, SyncGPUTime = 0;
};

struct RGNDATA;  // dirty regions are accepted and ignored

}  // namespace d3d9
