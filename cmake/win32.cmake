# Windows (i686) tree: the engine DLL, the programs, and every test run under Wine.
add_compile_options(-Wall -Wextra)
# No runtime DLL of the compiler: everything the binaries import is part of Windows.
add_link_options(-static -static-libgcc -static-libstdc++)
# Every function and datum in a section of its own, so that what ships (the setup stub and
# the engine that tarnbuild packs into every setup) leaves out what it never reaches.
add_compile_options(-ffunction-sections -fdata-sections)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(TARN_SHIPPED_LINK_OPTIONS -Wl,--gc-sections -s)

set(TARN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/wine-run.sh ${TARN_WINEPREFIX})

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_library(tarn_pure STATIC ${TARN_PURE_SOURCES})
target_link_libraries(tarn_pure PUBLIC ZLIB::ZLIB)

# The builder: the same program natively and for Windows.
add_executable(tarnbuild ${PROJECT_SOURCE_DIR}/builder/tarnbuild.cpp ${PROJECT_SOURCE_DIR}/builder/code_page.cpp)
target_link_libraries(tarnbuild tarn_pure)

set(TARN_SYSTEM_LIBS user32 gdi32 advapi32 shell32 comdlg32 comctl32 winmm version ole32 oleaut32 uuid)

# The engine as a static library: linked into the DLL and into tests that observe the run.
file(GLOB_RECURSE TARN_ENGINE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/engine/*/*.cpp ${PROJECT_SOURCE_DIR}/engine/*/*.rc)
# Pure files are built once, in tarn_pure.
list(TRANSFORM TARN_PURE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE TARN_PURE_PATHS)
list(REMOVE_ITEM TARN_ENGINE_SOURCES ${TARN_PURE_PATHS})
# The DLL's own terminate handler stays out of the tests, which keep the library's message.
list(REMOVE_ITEM TARN_ENGINE_SOURCES ${PROJECT_SOURCE_DIR}/engine/entry/terminate_handler.cpp)
add_library(tarn_engine STATIC ${TARN_ENGINE_SOURCES})
target_link_libraries(tarn_engine PUBLIC tarn_pure ${TARN_SYSTEM_LIBS})

add_library(TARN0132 SHARED ${PROJECT_SOURCE_DIR}/engine/entry/tarn0132.def
            ${PROJECT_SOURCE_DIR}/engine/entry/terminate_handler.cpp)
target_link_libraries(TARN0132 PRIVATE -Wl,--whole-archive tarn_engine -Wl,--no-whole-archive)
set_target_properties(TARN0132 PROPERTIES PREFIX "" OUTPUT_NAME TARN0132 LINKER_LANGUAGE CXX)
target_link_options(TARN0132 PRIVATE ${TARN_SHIPPED_LINK_OPTIONS})

# The test host and the host's codec.
add_library(tarn_test_host STATIC
  ${PROJECT_SOURCE_DIR}/tests/support/test_host.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/screenshot.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/dialog_driver.cpp
  ${PROJECT_SOURCE_DIR}/host/archive_codec.cpp)
target_link_libraries(tarn_test_host PUBLIC tarn_pure ${TARN_SYSTEM_LIBS})

# Pure unit tests, the same as natively.
file(GLOB TARN_UNIT_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*.cpp)
# The code page conversion is the platform's (iconv, or the Windows functions): not pure.
add_executable(unit_tests ${TARN_UNIT_TESTS} ${PROJECT_SOURCE_DIR}/builder/code_page.cpp)
target_link_libraries(unit_tests tarn_pure GTest::gtest_main)
target_compile_definitions(unit_tests PRIVATE TARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME unit_tests COMMAND unit_tests)

# Engine tests under Wine: one process per test, since a run owns its process.
file(GLOB TARN_WINE_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/wine/*.cpp)
add_executable(engine_tests ${TARN_WINE_TESTS})
# The engine's dialogs in the test program too: a run of the linked-in engine shows them
# from its own module, where it also finds its action functions.
target_sources(engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/engine/ui/resources/dialogs.rc
                                    ${PROJECT_SOURCE_DIR}/engine/ui/resources/list_bitmaps.rc)
target_link_libraries(engine_tests tarn_engine tarn_test_host GTest::gtest_main ws2_32)
# The engine is linked in, so its exports are the test program's: scripts of the tests
# find the engine's action functions in it as they find them in the DLL. (The export list
# without its LIBRARY line, which would make the program a DLL.)
set(TARN_TEST_EXPORTS ${CMAKE_BINARY_DIR}/engine_tests_exports.def)
add_custom_command(OUTPUT ${TARN_TEST_EXPORTS}
                   COMMAND sed "/^LIBRARY/d" ${PROJECT_SOURCE_DIR}/engine/entry/tarn0132.def > ${TARN_TEST_EXPORTS}
                   DEPENDS ${PROJECT_SOURCE_DIR}/engine/entry/tarn0132.def)
add_custom_target(engine_tests_exports DEPENDS ${TARN_TEST_EXPORTS})
add_dependencies(engine_tests engine_tests_exports)
target_link_options(engine_tests PRIVATE ${TARN_TEST_EXPORTS})
set_property(TARGET engine_tests APPEND PROPERTY LINK_DEPENDS ${TARN_TEST_EXPORTS})
add_dependencies(engine_tests TARN0132 tarnctl)
gtest_discover_tests(engine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                     PROPERTIES ENVIRONMENT "TARN_DLL=TARN0132.dll;TARN_ARTIFACTS=artifacts;TARN_FIXTURES=fixtures"
                                FIXTURES_REQUIRED SmallDrives)
# Small drives R: to V: of the prefix, which tests fill to see how a full disk is met.
add_test(NAME SmallDrives.Mount COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/small_drives.sh mount ${TARN_WINEPREFIX})
add_test(NAME SmallDrives.Unmount
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/small_drives.sh unmount ${TARN_WINEPREFIX})
set_tests_properties(SmallDrives.Mount PROPERTIES FIXTURES_SETUP SmallDrives)
set_tests_properties(SmallDrives.Unmount PROPERTIES FIXTURES_CLEANUP SmallDrives)
# A Simplified Chinese locale of the build tree's own, so that a test can run a setup
# program under the Chinese code page (Wine takes it from the process's locale).
if(NOT EXISTS ${CMAKE_BINARY_DIR}/locale/zh_CN.UTF-8/LC_CTYPE)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/locale)
  execute_process(COMMAND localedef --no-archive -i zh_CN -f UTF-8 ${CMAKE_BINARY_DIR}/locale/zh_CN.UTF-8
                  OUTPUT_QUIET ERROR_QUIET)
endif()
add_test(NAME Setup.ChineseCodePage
         COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:engine_tests>
                 --gtest_filter=SetupExitCodeTest.AChineseUtf8ScriptShowsItsTexts)
set_tests_properties(Setup.ChineseCodePage PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                     ENVIRONMENT "LOCPATH=${CMAKE_BINARY_DIR}/locale;LC_ALL=zh_CN.UTF-8;LANG=zh_CN.UTF-8;TARN_ARTIFACTS=artifacts"
                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

add_test(NAME dll_exports_and_imports
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/check_dll.sh $<TARGET_FILE:TARN0132>)

# The rest reminder and its tests.
if(EXISTS ${PROJECT_SOURCE_DIR}/reminder/CMakeLists.txt)
  add_subdirectory(reminder)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/reminder/CMakeLists.txt)
  add_subdirectory(tests/reminder)
endif()

# The setup stub: a setup program is this program with an archive appended.
# The setup stub travels in every setup: it is built from its own sources and the few pure
# ones it needs, without exceptions, unwind tables or the C++ library, and with the C
# library's formatting taken from Windows' own msvcrt.dll.
add_executable(tarnhost WIN32
  ${PROJECT_SOURCE_DIR}/host/tarnhost.cpp ${PROJECT_SOURCE_DIR}/host/archive_codec.cpp
  ${PROJECT_SOURCE_DIR}/host/crc32.cpp ${PROJECT_SOURCE_DIR}/host/exit_code.cpp
  ${PROJECT_SOURCE_DIR}/host/destination_slot.cpp ${PROJECT_SOURCE_DIR}/host/setup_format.cpp
  ${PROJECT_SOURCE_DIR}/engine/ui/prompt_rules.cpp ${PROJECT_SOURCE_DIR}/engine/script/script_header.cpp
  ${PROJECT_SOURCE_DIR}/engine/script/script_format.cpp
  ${PROJECT_SOURCE_DIR}/host/tarnhost.rc)
target_include_directories(tarnhost PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(tarnhost PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
                       -fno-asynchronous-unwind-tables -fno-unwind-tables)
target_compile_definitions(tarnhost PRIVATE __USE_MINGW_ANSI_STDIO=0)
target_link_libraries(tarnhost ZLIB::ZLIB user32 gdi32 advapi32)
target_link_options(tarnhost PRIVATE ${TARN_SHIPPED_LINK_OPTIONS})

# Holds Wine's desktop process during a test run (scripts/test.sh).
add_executable(desktop_keeper ${PROJECT_SOURCE_DIR}/tests/support/desktop_keeper.cpp)
target_link_libraries(desktop_keeper user32)

# The system support library an installation may carry (administrator check, shell folders).
add_library(tarnsys SHARED ${PROJECT_SOURCE_DIR}/support/tarnsys.cpp ${PROJECT_SOURCE_DIR}/support/tarnsys.def)
target_link_libraries(tarnsys PRIVATE advapi32 shell32)
set_target_properties(tarnsys PROPERTIES PREFIX "" OUTPUT_NAME TARNSYS)

# The controller of a running installation (its DDE service).
add_executable(tarnctl ${PROJECT_SOURCE_DIR}/ctl/tarnctl.cpp)
target_link_libraries(tarnctl tarn_pure user32)

# A sample installation through the DLL and the test host, to run by hand.
add_executable(sample_install ${PROJECT_SOURCE_DIR}/tests/support/sample_install.cpp)
target_link_libraries(sample_install tarn_test_host)
add_dependencies(sample_install TARN0132)

# Binaries the tests use as data.
add_subdirectory(tests/fixtures)
# The end-to-end tests of setup.exe build real setup programs.
add_dependencies(engine_tests tarnbuild tarnhost)
add_dependencies(engine_tests versioned_dll_v1 versioned_dll_v2 versioned_app_v9 transform_fixture
                 registering_dll registering_app registration_program registering_tlb progress_plugin call_fixture
                 tarnsys support_fixture directx_setup tiny_service odbc_driver exit_code)

# End to end: tarnbuild.exe builds a setup program that installs under Wine.
add_test(NAME Setup.EndToEnd COMMAND sh ${PROJECT_SOURCE_DIR}/tests/e2e/setup_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(Setup.EndToEnd PROPERTIES TIMEOUT 300)

# The uninstaller: undoes what INSTALL.LOG records.
add_executable(tarnuninst WIN32 ${PROJECT_SOURCE_DIR}/uninstaller/tarnuninst.cpp ${PROJECT_SOURCE_DIR}/uninstaller/undo_steps.cpp)
target_link_libraries(tarnuninst tarn_pure user32 advapi32 shell32 shlwapi ole32 oleaut32 version comctl32)
add_test(NAME Uninstall.EndToEnd COMMAND sh ${PROJECT_SOURCE_DIR}/tests/e2e/uninstall_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(Uninstall.EndToEnd PROPERTIES TIMEOUT 600)
add_subdirectory(tests/uninstaller)

# A full destination drive: reported as such, never as damaged data (needs mount rights).
add_test(NAME Setup.DiskFull COMMAND sh ${PROJECT_SOURCE_DIR}/tests/e2e/disk_full.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(Setup.DiskFull PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
add_test(NAME Setup.ControllerEndToEnd
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/e2e/controller_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(Setup.ControllerEndToEnd PROPERTIES TIMEOUT 300)

# The download library a setup carries when its script downloads.
add_subdirectory(netlib)
add_dependencies(engine_tests tarnnet)

# The restminder installer of examples/restminder, built, installed through its pages,
# started, upgraded and uninstalled, in a Wine prefix and on a display of its own.
add_executable(restminder_driver ${PROJECT_SOURCE_DIR}/tests/e2e/restminder_driver.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/support/screenshot.cpp)
target_compile_definitions(restminder_driver PRIVATE UNICODE _UNICODE)
target_link_options(restminder_driver PRIVATE -municode)
target_link_libraries(restminder_driver user32 gdi32 -l:libz.a)
add_dependencies(engine_tests restminder_driver restminder)
add_test(NAME Setup.RestminderEndToEnd
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/e2e/restminder_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(Setup.RestminderEndToEnd PROPERTIES TIMEOUT 900)
