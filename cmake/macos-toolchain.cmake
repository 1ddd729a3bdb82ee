# Cross-building liborvane.dylib on Linux: clang and lld's Mach-O linker from
# Debian's LLVM 14, our own declarations and link stubs in place of an SDK
# (platform/macos/sdk/), libc++'s headers from libc++-14-dev. On a Mac,
# configure without this file and the real SDK is used.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 18)  # macOS 10.14
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANE_LLVM_BIN /usr/lib/llvm-14/bin)
set(CMAKE_C_COMPILER ${ORVANE_LLVM_BIN}/clang)
set(CMAKE_CXX_COMPILER ${ORVANE_LLVM_BIN}/clang++)
set(CMAKE_OBJCXX_COMPILER ${ORVANE_LLVM_BIN}/clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos10.14)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos10.14)
set(CMAKE_OBJCXX_COMPILER_TARGET x86_64-apple-macos10.14)
set(CMAKE_AR ${ORVANE_LLVM_BIN}/llvm-ar)
set(CMAKE_RANLIB ${ORVANE_LLVM_BIN}/llvm-ranlib)
set(CMAKE_INSTALL_NAME_TOOL ${ORVANE_LLVM_BIN}/llvm-install-name-tool)
set(CMAKE_LIPO ${ORVANE_LLVM_BIN}/llvm-lipo)

# No SDK to link test programs against while configuring.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The stub SDK is assembled in the build tree at configure time.
# Test compiles made while configuring read it from the same place.
set(ORVANE_STUB_SDK ON)
if(NOT ORVANE_STUB_SDK_ROOT)
  set(ORVANE_STUB_SDK_ROOT ${CMAKE_BINARY_DIR}/stub-sdk)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_STUB_SDK_ROOT)
file(MAKE_DIRECTORY ${ORVANE_STUB_SDK_ROOT})
set(CMAKE_OSX_SYSROOT ${ORVANE_STUB_SDK_ROOT})
set(CMAKE_OSX_ARCHITECTURES "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "")
set(CMAKE_FIND_ROOT_PATH ${ORVANE_STUB_SDK_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
