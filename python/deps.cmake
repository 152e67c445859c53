# What the Python client needs: the Debian interpreter (/usr/bin/python3,
# the one that sees Debian's numpy) with its headers, numpy and pybind11.
# Sets VEXAUTO_DEPS_FOUND. Sanitizer builds leave the client off by default:
# a plain interpreter would have to preload the sanitizer's runtime.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter of the Python client")
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
if(Python3_FOUND AND Python3_NumPy_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(Python3_FOUND AND Python3_NumPy_FOUND AND pybind11_FOUND)
  set(VEXAUTO_DEPS_FOUND ON)
else()
  set(VEXAUTO_DEPS_FOUND OFF)
  message(STATUS "vexauto (Python client) off: needs pybind11-dev python3-numpy python3-dev")
endif()
if(VEXAUTO_DEPS_FOUND AND NOT VEX_SANITIZE)
  set(VEXAUTO_DEFAULT ON)
else()
  set(VEXAUTO_DEFAULT OFF)
endif()
