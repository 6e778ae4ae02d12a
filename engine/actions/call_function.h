// The call-function step over a record source of its caller's: the script's records, or a
// dialog's event list, each with its own loop stack and its own way of skipping a block.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tarn {

struct CallRecordSource {
  size_t stringsOffset;  // from the record's first byte to its first string
  // The loop stack: push fails when it is full; pop returns null when it is empty.
  bool (*push)(void* context, const uint8_t* record);
  const uint8_t* (*pop)(void* context);
  // From the record to the end of its block: 0 there, -1 the source ended inside the
  // block, -2 a broken record.
  int (*skip)(void* context);
  void* context;
  HWND window;  // the window a typed call may hand over
};

// Calls the function of a call record read through `source`. 0 goes on; -2 aborts (the
// function could not be found, after the report, or the loop stack is full); -1 a skip
// ran to the end of the source.
int CallFunctionFrom(const uint8_t* record, const CallRecordSource& source);

// Forgets that the bottom-tested call loops among the records [from, to) have had their
// first pass: a source that ends its run with such a loop open starts it afresh next time.
void ForgetEnteredCallLoops(const uint8_t* from, const uint8_t* to);

}  // namespace tarn
