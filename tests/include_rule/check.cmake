# The program's folders see the platform facade only: a backend's headers and
# the service interfaces behind the facade do not build with the include
# folders a program target compiles with (spelt either way, what they need
# does not resolve), while the facade and the program's own headers do. Run by CTest (tests/CMakeLists.txt) with
#   -DCOMPILER=<c++> -DLISTS=<folder holding one <target>.dirs file per target>
#   -DPROBES=<scratch folder> -DSOURCE=<the repository's root>
# The service interfaces that speak their own terms build beside the
# facade's plain geometry alone (platform/geometry.h: points, sizes and
# rectangles, which every layer shares), not beside the rest of the facade;
# the accessibility service's, which hands out elements, beside the counted
# handles too (platform/element.h). The real desktop's own code includes
# nothing else of the facade.
cmake_minimum_required(VERSION 3.25)

set(refused
  "platform/backend/integration.h"
  "platform/backend/accessibility_service.h"
  "platform/backend/windowing_service.h"
  "platform/backend/menu_placement.h"
  "platform/backend/session_service.h"
  "platform/backend/clock_service.h"
  "platform/backend.h"
  "platform/memory/memory_desktop.h"
  "platform/linux/linux_desktop.h"
  "atspi_element.h"
  "atspi/atspi_element.h"
  # Spelt from the repository's root, which the program's folders see.
  "platform/backend/include/platform/backend/integration.h"
  "platform/memory/include/platform/memory/memory_desktop.h"
  "platform/linux/include/platform/linux/linux_desktop.h"
  "platform/linux/atspi/atspi_element.h")
set(vantorel_app_own "app/history_list.h")
set(vantorel_ui_element_own "ui_element/attributes.h")
set(vantorel_ui_element_utilities_own "ui_element_utilities/ui_element_utilities.h")
set(vantorel_login_item_own "login_item/login_item.h")

file(GLOB lists "${LISTS}/*.dirs")
if(NOT lists)
  message(FATAL_ERROR "no include lists in ${LISTS}")
endif()
file(MAKE_DIRECTORY "${PROBES}")
set(failures "")
foreach(list IN LISTS lists)
  get_filename_component(target "${list}" NAME_WE)
  file(READ "${list}" dirs)
  string(STRIP "${dirs}" dirs)
  set(flags "")
  foreach(dir IN LISTS dirs)
    list(APPEND flags "-I${dir}")
  endforeach()
  set(allowed "platform/accessibility.h" ${${target}_own})
  foreach(header IN LISTS refused allowed)
    string(MAKE_C_IDENTIFIER "${target}_${header}" name)
    set(probe "${PROBES}/${name}.cpp")
    file(WRITE "${probe}" "#include \"${header}\"\n")
    execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${flags} "${probe}"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(header IN_LIST refused)
      string(FIND "${out}" ": No such file or directory" missing)
      if(status EQUAL 0 OR missing EQUAL -1)
        string(APPEND failures "${target}: \"${header}\" must not resolve, but:\n${out}\n")
      endif()
    elseif(NOT status EQUAL 0)
      string(APPEND failures "${target}: \"${header}\" must compile, but:\n${out}\n")
    endif()
  endforeach()
  message(STATUS "${target}: ${dirs}")
endforeach()
set(plain_interfaces
  "platform/backend/clock_service.h"
  "platform/backend/input_service.h"
  "platform/backend/menu_placement.h"
  "platform/backend/menu_tracking.h"
  "platform/backend/program_identity.h"
  "platform/backend/program_start.h"
  "platform/backend/session_service.h"
  "platform/backend/windowing_service.h"
  "platform/backend/workspace_service.h")
set(geometry_only "${PROBES}/geometry_only")
file(REMOVE_RECURSE "${geometry_only}")
file(COPY "${SOURCE}/platform/include/platform/geometry.h" DESTINATION "${geometry_only}/platform")
foreach(header IN LISTS plain_interfaces)
  string(MAKE_C_IDENTIFIER "plain_${header}" name)
  set(probe "${PROBES}/${name}.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\n")
  execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only -I${SOURCE}/platform/backend/include
    -I${geometry_only} "${probe}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(APPEND failures "\"${header}\" must build without the facade's headers but geometry.h, but:\n${out}\n")
  endif()
endforeach()
set(handles_too "${PROBES}/geometry_and_handles")
file(REMOVE_RECURSE "${handles_too}")
file(COPY "${SOURCE}/platform/include/platform/geometry.h" "${SOURCE}/platform/include/platform/element.h"
  DESTINATION "${handles_too}/platform")
set(header "platform/backend/accessibility_service.h")
string(MAKE_C_IDENTIFIER "plain_${header}" name)
set(probe "${PROBES}/${name}.cpp")
file(WRITE "${probe}" "#include \"${header}\"\n")
execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only -I${SOURCE}/platform/backend/include
  -I${handles_too} "${probe}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  string(APPEND failures
    "\"${header}\" must build without the facade's headers but geometry.h and element.h, but:\n${out}\n")
endif()
message(STATUS "plain service interfaces: ${plain_interfaces} ${header}")

# The real desktop's own code speaks the backend's terms: of the facade it
# includes the plain geometry and the counted handles only.
file(GLOB_RECURSE linux_sources "${SOURCE}/platform/linux/*.cpp" "${SOURCE}/platform/linux/*.h")
foreach(file IN LISTS linux_sources)
  file(STRINGS "${file}" lines REGEX "^#include \"platform/[a-z_]+\\.h\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "platform/(geometry|element)\\.h\"")
      string(APPEND failures "${file}: ${line}: of the facade, the real desktop includes geometry.h and element.h only\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
