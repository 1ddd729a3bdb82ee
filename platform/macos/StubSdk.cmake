# Assembles the stub SDK in the build tree: our C declarations, libc++'s
# headers with a configuration of our own, and one text-based stub (.tbd,
# version 4) per library, generated from that library's reviewed import list
# in sdk/imports/. A stub exports only what its list names, so an import
# nobody reviewed fails the link.
#
# Import list lines:
#   install-name <path the library is loaded from>
#   stub <path of the stub inside the SDK>
#   <symbol>                  both slices
#   x86_64: <symbol>          one slice only (arm64: likewise)
#   objc-class <Name>         the class and its metaclass
#   # comment

function(orvane_write_tbd list_file sdk_root)
  file(STRINGS ${list_file} lines)
  set(install_name "")
  set(stub "")
  foreach(group both x86_64 arm64)
    set(${group}_symbols "")
    set(${group}_classes "")
  endforeach()
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^install-name[ \t]+(.+)$")
      set(install_name "${CMAKE_MATCH_1}")
      continue()
    endif()
    if(line MATCHES "^stub[ \t]+(.+)$")
      set(stub "${CMAKE_MATCH_1}")
      continue()
    endif()
    set(group both)
    if(line MATCHES "^(x86_64|arm64):[ \t]+(.+)$")
      set(group ${CMAKE_MATCH_1})
      set(line "${CMAKE_MATCH_2}")
    endif()
    if(line MATCHES "^objc-class[ \t]+([A-Za-z_][A-Za-z0-9_]*)$")
      list(APPEND ${group}_classes "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[_A-Za-z][^ \t']*$")
      list(APPEND ${group}_symbols "'${line}'")
    else()
      message(FATAL_ERROR "${list_file}: cannot read the line '${line}'")
    endif()
  endforeach()
  if(install_name STREQUAL "" OR stub STREQUAL "")
    message(FATAL_ERROR "${list_file}: needs an install-name and a stub line")
  endif()

  set(text "--- !tapi-tbd\ntbd-version: 4\ntargets: [ x86_64-macos, arm64-macos ]\n")
  string(APPEND text "install-name: '${install_name}'\nexports:\n")
  foreach(group both x86_64 arm64)
    if(group STREQUAL "both")
      set(targets "x86_64-macos, arm64-macos")
    else()
      set(targets "${group}-macos")
    endif()
    if(${group}_symbols OR ${group}_classes)
      string(APPEND text "  - targets: [ ${targets} ]\n")
      if(${group}_symbols)
        list(JOIN ${group}_symbols ", " joined)
        string(APPEND text "    symbols: [ ${joined} ]\n")
      endif()
      if(${group}_classes)
        list(JOIN ${group}_classes ", " joined)
        string(APPEND text "    objc-classes: [ ${joined} ]\n")
      endif()
    endif()
  endforeach()
  string(APPEND text "...\n")
  file(CONFIGURE OUTPUT ${sdk_root}/${stub} CONTENT "${text}" @ONLY)
endfunction()

# The linker flags naming every library that has an import list, in the
# lists' order: -lX for usr/lib/libX.tbd, -framework F for a framework.
function(orvane_import_libraries out_var)
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sdk/imports/*.imports)
  set(flags "")
  foreach(list_file IN LISTS lists)
    file(STRINGS ${list_file} stub_line REGEX "^stub[ \t]")
    if(stub_line MATCHES "usr/lib/lib([^/]+)\\.tbd$")
      list(APPEND flags -l${CMAKE_MATCH_1})
    elseif(stub_line MATCHES "/([^/]+)\\.framework/")
      list(APPEND flags "SHELL:-framework ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} ${flags} PARENT_SCOPE)
endfunction()

function(orvane_assemble_stub_sdk sdk_root)
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sdk)
  file(GLOB_RECURSE headers RELATIVE ${source}/usr/include CONFIGURE_DEPENDS ${source}/usr/include/*.h)
  foreach(header IN LISTS headers)
    configure_file(${source}/usr/include/${header} ${sdk_root}/usr/include/${header} COPYONLY)
  endforeach()

  # libc++'s headers as Debian configured them for Linux, except that the
  # availability annotations stay on: macOS 10.14's libc++ lacks parts of
  # C++17 and C++20, and the headers refuse those at compile time.
  set(config_site /usr/lib/llvm-14/include/c++/v1/__config_site)
  if(NOT EXISTS ${config_site})
    message(FATAL_ERROR "libc++'s headers are missing: install libc++-14-dev")
  endif()
  file(READ ${config_site} text)
  string(REPLACE "#define _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS" "" text "${text}")
  file(CONFIGURE OUTPUT ${sdk_root}/libcxx-config/__config_site CONTENT "${text}" @ONLY)
  set(ORVANE_LIBCXX_INCLUDES ${sdk_root}/libcxx-config /usr/lib/llvm-14/include/c++/v1 PARENT_SCOPE)

  # An edited list writes its stub again, and the dylib is relinked against
  # it: the check compares the binds with the lists as they are now.
  file(GLOB lists CONFIGURE_DEPENDS ${source}/imports/*.imports)
  set(stubs "")
  foreach(list_file IN LISTS lists)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
    orvane_write_tbd(${list_file} ${sdk_root})
    file(STRINGS ${list_file} stub_line REGEX "^stub[ \t]")
    string(REGEX REPLACE "^stub[ \t]+" "" stub "${stub_line}")
    list(APPEND stubs ${sdk_root}/${stub})
  endforeach()
  set(ORVANE_STUB_LIBRARIES ${stubs} PARENT_SCOPE)
endfunction()
