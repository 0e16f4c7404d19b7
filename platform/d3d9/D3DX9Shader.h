#pragma once
// Stand-in for the one D3DX entry the scene binds by name from
// "D3DX9_28.dll": the shader compiler and the buffer it answers in. No such
// library exists here; the declarations let a caller bind it when present.
#include "platform/d3d9/D3D9Interfaces.h"

namespace d3d9 {

class ID3DXBuffer : public IUnknown {
public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;

protected:
  ~ID3DXBuffer() = default;
};

inline constexpr char kD3DX9Dll[] = "D3DX9_28.dll";

// D3DXCompileShader: source, its length, defines, include handler, entry
// point, profile, flags, compiled code, error messages, constant table.
using D3DXCompileShaderProc = HRESULT (*)(const char* source, UINT sourceLength, const void* defines, void* include,
                                          const char* function, const char* profile, DWORD flags, ID3DXBuffer** shader,
                                          ID3DXBuffer** errors, void** constantTable);

}  // namespace d3d9
