# The program's modules: one static library per directory under VELMORA_MODULE_ROOT, linked to what it
# declares, and a check at configure time that each module includes only headers of itself, of the modules
# it declares and of the libraries it links, so that a module reaching upward, or a new cycle, stops the
# configure step naming the file and the include.
#
#   velmora_module(<name> [PUBLIC <dependency>...] [PRIVATE <dependency>...]
#                  [SOURCES <generated file>...] [EXCLUDE <file name>...])
#
# <name> is a directory under VELMORA_MODULE_ROOT and becomes the library velmora_<name>, built from its
# *.cc files except the tests (*_test.cc) and the EXCLUDE'd names (which are still checked). A dependency
# that names a module directory is that module; anything else is a CMake target. What a module's headers
# include must be PUBLIC; what only its sources include may be PRIVATE. Tests and test support headers
# (*test_support.h) are not checked: the test binary links every module.
#
# velmora_check_modules() runs the check once every module is declared.

# Library headers by the target that provides them.
set(VELMORA_LIBRARY_HEADERS
    "velmora/http/=velmora_http" "velmora/text/=velmora_text" "velmora/updater.h=velmora_updater"
    "velmora/version.h=velmora_version")

function(velmora_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE;SOURCES;EXCLUDE")
  set(dir ${VELMORA_MODULE_ROOT}/${name})
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "velmora_module(${name}): there is no directory ${dir}")
  endif()
  file(GLOB checked CONFIGURE_DEPENDS ${dir}/*.cc ${dir}/*.h)
  list(FILTER checked EXCLUDE REGEX "(_test\\.cc|test_support\\.h)$")
  set(sources ${checked})
  list(FILTER sources INCLUDE REGEX "\\.cc$")
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()

  add_library(velmora_${name} STATIC ${sources} ${arg_SOURCES})
  target_include_directories(velmora_${name} PUBLIC ${VELMORA_MODULE_ROOT})
  foreach(scope PUBLIC PRIVATE)
    set(targets)
    foreach(dependency ${arg_${scope}})
      if(IS_DIRECTORY ${VELMORA_MODULE_ROOT}/${dependency})
        list(APPEND targets velmora_${dependency})
      else()
        list(APPEND targets ${dependency})
      endif()
    endforeach()
    target_link_libraries(velmora_${name} ${scope} ${targets})
  endforeach()
  target_link_libraries(velmora_${name} PRIVATE velmora_warnings)

  set_property(GLOBAL APPEND PROPERTY VELMORA_MODULES ${name})
  set_property(GLOBAL PROPERTY VELMORA_MODULE_${name}_PUBLIC ${arg_PUBLIC})
  set_property(GLOBAL PROPERTY VELMORA_MODULE_${name}_PRIVATE ${arg_PRIVATE})
  set_property(GLOBAL PROPERTY VELMORA_MODULE_${name}_CHECKED ${checked})
endfunction()

# The module or library target whose header `path` is, or "" for anything else.
function(_velmora_header_owner path out)
  set(owner "")
  set(top "")
  if(path MATCHES "^([a-z_]+)/")
    set(top ${CMAKE_MATCH_1})
  endif()
  if(top AND IS_DIRECTORY ${VELMORA_MODULE_ROOT}/${top})
    set(owner ${top})
  else()
    foreach(entry ${VELMORA_LIBRARY_HEADERS})
      string(REPLACE "=" ";" entry "${entry}")
      list(GET entry 0 prefix)
      list(GET entry 1 target)
      string(FIND "${path}" "${prefix}" at)
      if(at EQUAL 0)
        set(owner ${target})
      endif()
    endforeach()
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

function(velmora_check_modules)
  get_property(modules GLOBAL PROPERTY VELMORA_MODULES)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${VELMORA_MODULE_ROOT} ${VELMORA_MODULE_ROOT}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${VELMORA_MODULE_ROOT}/${entry} AND NOT entry IN_LIST modules)
      message(FATAL_ERROR "${VELMORA_MODULE_ROOT}/${entry} is not declared: add velmora_module(${entry} ...)")
    endif()
  endforeach()

  foreach(module ${modules})
    get_property(public GLOBAL PROPERTY VELMORA_MODULE_${module}_PUBLIC)
    get_property(private GLOBAL PROPERTY VELMORA_MODULE_${module}_PRIVATE)
    get_property(checked GLOBAL PROPERTY VELMORA_MODULE_${module}_CHECKED)
    foreach(file ${checked})
      # An include added to a file already there is checked at the next build too.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line ${lines})
        string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" ignored "${line}")
        set(path ${CMAKE_MATCH_1})
        _velmora_header_owner("${path}" owner)
        if(owner STREQUAL "" OR owner STREQUAL module)
          continue()
        endif()
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        if(file MATCHES "\\.h$" AND NOT owner IN_LIST public)
          if(owner IN_LIST private)
            message(FATAL_ERROR "${shown} includes \"${path}\" in a header: module ${module} must list "
                                "${owner} PUBLIC, not PRIVATE")
          endif()
          message(FATAL_ERROR "${shown} includes \"${path}\", but module ${module} does not depend on "
                              "${owner}: list it in velmora_module(${module} PUBLIC ...), or keep the include "
                              "out of ${module}")
        endif()
        if(NOT owner IN_LIST public AND NOT owner IN_LIST private)
          message(FATAL_ERROR "${shown} includes \"${path}\", but module ${module} does not depend on "
                              "${owner}: list it in velmora_module(${module} PRIVATE ...), or keep the include "
                              "out of ${module}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # No module may depend on itself through others.
  foreach(module ${modules})
    get_property(public GLOBAL PROPERTY VELMORA_MODULE_${module}_PUBLIC)
    get_property(private GLOBAL PROPERTY VELMORA_MODULE_${module}_PRIVATE)
    set(frontier)
    foreach(dependency ${public} ${private})
      if(dependency IN_LIST modules)
        list(APPEND frontier ${dependency})
      endif()
    endforeach()
    set(seen)
    while(frontier)
      list(POP_FRONT frontier current)
      if(current STREQUAL module)
        string(REPLACE ";" ", " through "${seen}")
        message(FATAL_ERROR "module ${module} depends on itself through the modules it declares (it reaches "
                            "${through}): the modules form a cycle")
      endif()
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      get_property(next_public GLOBAL PROPERTY VELMORA_MODULE_${current}_PUBLIC)
      get_property(next_private GLOBAL PROPERTY VELMORA_MODULE_${current}_PRIVATE)
      foreach(dependency ${next_public} ${next_private})
        if(dependency IN_LIST modules)
          list(APPEND frontier ${dependency})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
