// The 3D-maths store: lifecycle, making and deleting values, the operand checks, and the access
// forwarders other modules take.
#include <cstring>
#include <string>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/maths3d_store.h"

namespace engine::scene {

Maths3DState g_Maths3D;

// Two passes over the operands. With a missing handle first and a wrong-kind handle second, the
// wrong kind is what gets raised, because kinds are settled before absence is looked at.
bool CheckMaths3DOperands(const char* command, std::initializer_list<Maths3DOperand> operands,
                          Maths3DValue** values) {
  // A value of another kind is always an error, even before the core record arrives.
  for (const Maths3DOperand& operand : operands) {
    auto found = g_Maths3D.Values.find(operand.Handle);
    // An absent handle passes this test and is left for the second loop. Using find, not
    // operator[], keeps a check from creating the value it looks for.
    if (found != g_Maths3D.Values.end() && found->second.Kind != operand.Kind) {
      RunTimeError(kErrorMaths3DVector);
      return false;
    }
  }
  int index = 0;
  for (const Maths3DOperand& operand : operands) {
    auto found = g_Maths3D.Values.find(operand.Handle);
    if (found == g_Maths3D.Values.end()) {
      // While the flag is 0 a missing value raises nothing, yet the answer is still false, so the
      // command does nothing.
      if (g_Maths3D.ErrorFlag) {
        RunTimeError(operand.MissingCode);
        // Gives, for example, "AddMatrix - matrix b does not exist".
        std::string message = std::string(command) + " - " + operand.Word + " does not exist";
        ReportModuleError(message.c_str());
      }
      return false;
    }
    // Points at the map's own element, which stays put when other handles are added and dies when
    // this one is erased. Repeated handles yield equal pointers. After a false return the array
    // may be partly filled and must not be read.
    values[index++] = &found->second;
  }
  return true;
}

int MakeMaths3DValue(int handle, int kind) {
  Maths3DValue& value = g_Maths3D.Values[handle];  // replaces any value, whatever its kind
  // Clears all 16 floats, so a new vector or matrix starts as zeros; a new matrix is not the
  // identity. For vectors the kind must equal the size minus one, since Vec() builds its expected
  // kind that way.
  value = Maths3DValue();
  value.Kind = kind;
  return 1;
}

// Erasing an unknown handle does nothing and still answers 1. The kind is not looked at, so each
// of the four delete commands removes whatever the handle holds.
int DeleteMaths3DValue(int handle) {
  g_Maths3D.Values.erase(handle);
  return 1;
}

int Maths3DHandleExists(int handle) { return g_Maths3D.Values.count(handle) ? 1 : 0; }

}  // namespace engine::scene

using namespace engine::scene;

// ---- Lifecycle ----------------------------------------------------------------------------------
void Maths3DConstructor(LibraryHandle) { g_Maths3D.Device = TakeDevice(); }

void Maths3DDestructor() {}  // values stay until the program exits

void Maths3DSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

// From this call on, missing operands raise errors and the camera getters can find a record.
void Maths3DPassCoreData(CoreData* core) {
  g_Maths3D.Core = core;
  g_Maths3D.ErrorFlag = 1;
  g_Maths3D.GetCameraRecord = ApiGetCameraRecord;
}

void Maths3DRefreshD3D(int mode) {
  // Mode 1 fetches the device again and repeats the core set-up with the pointer already held; the
  // value table is not touched.
  if (mode != 1) return;  // values survive a device reset
  Maths3DConstructor(nullptr);
  Maths3DPassCoreData(g_Maths3D.Core);
}

void ApiMaths3DConstructor(LibraryHandle display) { Maths3DConstructor(display); }
void ApiMaths3DDestructor() { Maths3DDestructor(); }
void ApiMaths3DSetErrorHandler(int* errorCode) { Maths3DSetErrorHandler(errorCode); }
void ApiMaths3DPassCoreData(CoreData* core) { Maths3DPassCoreData(core); }
void ApiMaths3DRefreshD3D(int mode) { Maths3DRefreshD3D(mode); }

void FillMaths3DSlots(ModuleFunctionTable& table) {
  table.g_Maths3DConstructor = ApiMaths3DConstructor;
  table.g_Maths3DDestructor = ApiMaths3DDestructor;
  table.g_Maths3DSetErrorHandler = ApiMaths3DSetErrorHandler;
  table.g_Maths3DPassCoreData = ApiMaths3DPassCoreData;
  table.g_Maths3DRefreshD3D = ApiMaths3DRefreshD3D;
}

// ---- Making and deleting ------------------------------------------------------------------------
int ApiMakeVector2(int handle) { return MakeMaths3DValue(handle, kMaths3DVector2); }
int ApiMakeVector3(int handle) { return MakeMaths3DValue(handle, kMaths3DVector3); }
int ApiMakeVector4(int handle) { return MakeMaths3DValue(handle, kMaths3DVector4); }
int ApiMakeMatrix(int handle) { return MakeMaths3DValue(handle, kMaths3DMatrix); }
int ApiDeleteVector2(int handle) { return DeleteMaths3DValue(handle); }
int ApiDeleteVector3(int handle) { return DeleteMaths3DValue(handle); }
int ApiDeleteVector4(int handle) { return DeleteMaths3DValue(handle); }
int ApiDeleteMatrix(int handle) { return DeleteMaths3DValue(handle); }

// ---- Access for other modules -------------------------------------------------------------------
int ApiMaths3DHandleExists(int handle) { return Maths3DHandleExists(handle); }

Vector2 ApiGetVector2(int handle) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands("GetVector2", {Vec(2, handle, "vector")}, v)) return {};
  return v[0]->V2;
}

// The return value tells a failed lookup (0) from a stored zero vector (1). A null out is allowed
// and turns the call into a check of handle and kind.
int ApiReadVector3(int handle, Vector3* out) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands("GetVector3", {Vec(3, handle, "vector")}, v)) return 0;
  if (out) *out = v[0]->V3;
  return 1;
}

Vector3 ApiGetVector3(int handle) {
  Vector3 v{};
  // The answer can be ignored because v is initialised first and stays so when the lookup fails.
  ApiReadVector3(handle, &v);
  return v;
}

Vector4 ApiGetVector4(int handle) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands("GetVector4", {Vec(4, handle, "vector")}, v)) return {};
  return v[0]->V4;
}

// Returns a copy, so later changes to the stored matrix do not reach the caller. A missing handle
// raises 7801, as for a vector.
Matrix ApiGetMatrix(int handle) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands("GetMatrix", {MatrixOfVectorCommand(handle, "matrix")}, v)) {
    return Matrix{};
  }
  return v[0]->M;
}
