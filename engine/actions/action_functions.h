// The engine's action functions: exported as "f<N>" for scripts to call by name.
//
// Each takes the address of the engine's ActionParams block, uses the standard Windows
// calling convention and returns a signed 32-bit result (non-zero counts as true for the
// conditional and loop calls). Inputs come from the parameter text at `params->params`,
// read field by field with ReadParamField / ReadParamNumber (engine/actions/param_fields.h).
// A function that changes the system decides for itself what it does in a test run
// (`params->runMode == 1`).
//
// Adding one: define it in engine/actions/<topic>.cpp as
//     extern "C" int __stdcall f16(tarn::ActionParams* params) { ... }
// and uncomment its line "f16 = f16@4" in engine/entry/tarn0132.def. The call-function
// step finds it by its export name; nothing else needs registering. An action function
// that is not built is not exported, and a script calling it gets the "function not
// found" report.
#pragma once
#include "engine/actions/action_params.h"

extern "C" int __stdcall f0(tarn::ActionParams* params);   // search path entry             engine/actions/startup_files.cpp
extern "C" int __stdcall f1(tarn::ActionParams* params);   // AUTOEXEC.BAT edit             engine/actions/startup_files.cpp
extern "C" int __stdcall f2(tarn::ActionParams* params);   // CONFIG.SYS edit               engine/actions/startup_files.cpp
extern "C" int __stdcall f3(tarn::ActionParams* params);   // SYSTEM.INI [386Enh] line       engine/actions/startup_files.cpp
extern "C" int __stdcall f8(tarn::ActionParams* params);   // INI value into a variable      engine/actions/system_checks.cpp
extern "C" int __stdcall f9(tarn::ActionParams* params);   // registry value into a variable engine/actions/system_checks.cpp
extern "C" int __stdcall f10(tarn::ActionParams* params);  // install a font                 engine/actions/system_actions.cpp
extern "C" int __stdcall f11(tarn::ActionParams* params);  // system directory               engine/actions/system_checks.cpp
extern "C" int __stdcall f12(tarn::ActionParams* params);  // system condition               engine/actions/system_checks.cpp
extern "C" int __stdcall f13(tarn::ActionParams* params);  // search drives for a file       engine/actions/system_checks.cpp
extern "C" int __stdcall f15(tarn::ActionParams* params);  // file bytes <-> variable        engine/actions/utilities.cpp
extern "C" int __stdcall f16(tarn::ActionParams* params);  // set a variable                 engine/actions/utilities.cpp
extern "C" int __stdcall f17(tarn::ActionParams* params);  // environment variable           engine/actions/system_checks.cpp
extern "C" int __stdcall f19(tarn::ActionParams* params);  // file, directory, program test  engine/actions/system_checks.cpp
extern "C" int __stdcall f20(tarn::ActionParams* params);  // file attributes                engine/actions/system_actions.cpp
extern "C" int __stdcall f21(tarn::ActionParams* params);  // FILES= and BUFFERS=            engine/actions/startup_files.cpp
extern "C" int __stdcall f22(tarn::ActionParams* params);  // find a file on the path        engine/actions/system_checks.cpp
extern "C" int __stdcall f23(tarn::ActionParams* params);  // free space of the drives       engine/actions/system_checks.cpp
extern "C" int __stdcall f25(tarn::ActionParams* params);  // edit a text file               engine/actions/startup_files.cpp
extern "C" int __stdcall f27(tarn::ActionParams* params);  // split a text                   engine/actions/utilities.cpp
extern "C" int __stdcall f28(tarn::ActionParams* params);  // close the archive              engine/actions/system_actions.cpp
extern "C" int __stdcall f29(tarn::ActionParams* params);  // self-registration              engine/actions/system_actions.cpp
extern "C" int __stdcall f30(tarn::ActionParams* params);  // DirectX setup                  engine/actions/system_actions.cpp
extern "C" int __stdcall f31(tarn::ActionParams* params);  // wizard page sequence           engine/actions/utilities.cpp
extern "C" int __stdcall f33(tarn::ActionParams* params);  // read a text file by lines      engine/actions/utilities.cpp
extern "C" int __stdcall f34(tarn::ActionParams* params);  // download a file                engine/actions/run_programs.cpp
extern "C" int __stdcall f35(tarn::ActionParams* params);  // open or save file dialog       engine/actions/utilities.cpp
extern "C" int __stdcall f36(tarn::ActionParams* params);  // start or stop a service        engine/actions/system_actions.cpp
extern "C" int __stdcall f38(tarn::ActionParams* params);  // request through the download library  engine/actions/run_programs.cpp
