// The engine's own DDE service: another program reads and sets script variables, cancels
// the run and drives its stop points (a remote debugger of the script).
#pragma once
#include <windows.h>
#include <ddeml.h>

// The callback of the engine's DDE instance, exported as "DDECallback".
extern "C" HDDEDATA CALLBACK DDECallback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                                         HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
