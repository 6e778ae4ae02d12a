// The typed call: arguments built in the parameter buffer from the argument description,
// the call itself, and the results written back into variables.
//
// The parameter buffer is the scratch space: value slots (256 bytes) and number cells
// (4 bytes) are taken one after another from its start, the structure area begins at
// offset 30720. A description that needs more than 12 arguments, or more room than
// either part has, is not called: nothing is written back and the return variable is
// left untouched.
#include "engine/actions/typed_call.h"

#include <cstdio>
#include <cstring>

#include "engine/actions/typed_call_rules.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"

namespace tarn {
namespace {

// The most lines a description may have: as many value slots as fit before the
// structure area.
constexpr int kMaxLines = static_cast<int>(kStructureAreaOffset / kTypedValueSlot);

// Calls `function` with `count` 32-bit arguments, the first pushed last, and returns what
// it leaves in EAX. The stack pointer is saved in a register that both calling
// conventions preserve and restored after the call, so a callee that removes its
// arguments (stdcall) and one that leaves them (cdecl) both return to the stack as it was.
uint32_t CallWithArguments(FARPROC function, const uint32_t* arguments, int count) {
  uint32_t result;
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "movl %[count], %%ecx\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%[arguments],%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%[function]\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(result)
      : [arguments] "S"(arguments), [count] "b"(count), [function] "0"(function)
      : "ecx", "edx", "edi", "memory", "cc");
  return result;
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// What the first walk keeps of a line for the second.
struct LinePlace {
  char* variable = nullptr;  // the variable slot of a source '0' line
  uint32_t* cell = nullptr;  // the number cell of a '5'-'8' line
};

struct Scratch {
  char* buffer;
  size_t used = 0;  // bytes of slots and cells taken from the buffer's start

  void* Take(size_t size) {
    if (used + size > kStructureAreaOffset) return nullptr;
    void* p = buffer + used;
    used += size;
    return p;
  }
};

// The value of a line by its source, in a value slot (the variable's own for source '0').
char* LineValue(const ArgLine& line, Scratch& scratch, HWND window, LinePlace& place) {
  char text[kValueSize];
  size_t length = line.textLength < sizeof text - 1 ? line.textLength : sizeof text - 1;
  std::memcpy(text, line.text, length);
  text[length] = '\0';
  if (line.source == kSourceVariable) {
    place.variable = FindOrAddVariable(*g_run.variables, text);
    return place.variable;
  }
  char* slot = static_cast<char*>(scratch.Take(kTypedValueSlot));
  if (slot == nullptr) return nullptr;
  switch (line.source) {
    case kSourceLiteral:
      CopyText(slot, kTypedValueSlot, text);
      ExpandPath(*g_run.variables, slot, slot);
      break;
    case kSourceZero:
      CopyText(slot, kTypedValueSlot, "0");
      break;
    case kSourceWindow:
      std::snprintf(slot, kTypedValueSlot, "%lu", static_cast<unsigned long>(Address(window)));
      break;
    default:
      slot[0] = '\0';
      break;
  }
  return slot;
}

void Store(char* at, uint32_t value, uint32_t size) { std::memcpy(at, &value, size); }

// The first walk: every line's value placed, the arguments collected. False when the
// description does not fit.
bool PlaceArguments(const ArgLine* lines, int count, HWND window, uint32_t* arguments, LinePlace* places) {
  Scratch scratch{g_run.paramBuffer};
  char* area = g_run.paramBuffer + kStructureAreaOffset;
  for (int i = 0; i < count; ++i) {
    const ArgLine& line = lines[i];
    char* value = LineValue(line, scratch, window, places[i]);
    if (value == nullptr) return false;
    char* at = area + line.position;
    bool structure = line.startsStructure || line.continuesStructure;
    uint32_t argument = 0;
    if (line.source == kSourceZero && !structure) {
      // Zero by value, a null address: nothing is stored.
    } else if (line.typeCode >= '0' && line.typeCode <= '3') {
      argument = WidenTypedNumber(ParseArgNumber(value, line.typeCode), line.typeCode);
      Store(at, argument, line.size);
    } else if (line.typeCode >= '5' && line.typeCode <= '8') {
      places[i].cell = static_cast<uint32_t*>(scratch.Take(kTypedNumberCell));
      if (places[i].cell == nullptr) return false;
      *places[i].cell = WidenTypedNumber(ParseArgNumber(value, line.typeCode), line.typeCode);
      argument = Address(places[i].cell);
      Store(at, argument, 4);
    } else if (line.typeCode == '4') {
      argument = line.source == kSourceZero ? 0 : Address(value);
      Store(at, argument, 4);
    } else if (line.typeCode == '9') {
      size_t length = std::strlen(value);
      if (length > line.size) length = line.size;
      std::memcpy(at, value, length);
      std::memset(at + length, 0, line.size - length);
      argument = Address(at);
    }
    if (line.startsStructure) argument = Address(at);
    if (line.argument >= 0) arguments[line.argument] = argument;
  }
  return true;
}

// The second walk: what the function left in numbers, cells and buffers goes back into
// the variables the lines named.
void WriteBack(const ArgLine* lines, int count, const LinePlace* places) {
  const char* area = g_run.paramBuffer + kStructureAreaOffset;
  for (int i = 0; i < count; ++i) {
    const ArgLine& line = lines[i];
    char* variable = places[i].variable;
    if (line.source != kSourceVariable || variable == nullptr) continue;
    const char* at = area + line.position;
    bool structure = line.startsStructure || line.continuesStructure;
    if (line.typeCode >= '0' && line.typeCode <= '3' && structure) {
      uint32_t value = 0;
      std::memcpy(&value, at, line.size);
      FormatTypedNumber(variable, kValueSize, value, line.typeCode);
    } else if (line.typeCode >= '5' && line.typeCode <= '8' && places[i].cell != nullptr) {
      FormatTypedNumber(variable, kValueSize, *places[i].cell, line.typeCode);
    } else if (line.typeCode == '9') {
      size_t length = strnlen(at, line.size < kValueSize - 1 ? line.size : kValueSize - 1);
      std::memcpy(variable, at, length);
      variable[length] = '\0';
    }
  }
}

void StoreResult(const char* resultForm, uint32_t result) {
  if (resultForm[0] == '\0' || resultForm[1] == '\0') return;  // the result is discarded
  char* variable = FindOrAddVariable(*g_run.variables, resultForm + 1);
  uint8_t kind = static_cast<uint8_t>(resultForm[0]);
  if (kind >= '0' && kind <= '3') {
    FormatTypedNumber(variable, kValueSize, result, kind);
  } else if (kind == '4') {
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(result));
    CopyText(variable, kValueSize, text != nullptr ? text : "");
  }
}

}  // namespace

void CallTyped(FARPROC function, const char* description, const char* resultForm, HWND window) {
  ArgLine lines[kMaxLines];
  LinePlace places[kMaxLines];
  ArgLayout layout = ParseArgDescription(description, lines, kMaxLines);
  if (layout.lineCount > kMaxLines || layout.argumentCount > kTypedMaxArguments ||
      layout.areaSize > sizeof g_run.paramBuffer - kStructureAreaOffset) {
    return;
  }
  uint32_t arguments[kTypedMaxArguments] = {};
  if (!PlaceArguments(lines, layout.lineCount, window, arguments, places)) return;
  uint32_t result = CallWithArguments(function, arguments, layout.argumentCount);
  WriteBack(lines, layout.lineCount, places);
  StoreResult(resultForm, result);
}

}  // namespace tarn
