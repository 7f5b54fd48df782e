# Every dependency is a Debian package; a missing one stops the configure step
# with the name of the package that provides it.

macro(velorn_require found package what)
  if(NOT ${found})
    message(FATAL_ERROR "${what} was not found. Install the Debian package ${package}: apt-get install ${package}")
  endif()
endmacro()

find_package(ZLIB)
velorn_require(ZLIB_FOUND zlib1g-dev "zlib")

find_package(JPEG)
velorn_require(JPEG_FOUND libjpeg62-turbo-dev "libjpeg (6b interface)")

if(VELORN_BUILD_TESTS)
  find_package(GTest)
  velorn_require(GTest_FOUND libgtest-dev "GoogleTest")
endif()

if(VELORN_BUILD_BENCH)
  find_package(benchmark QUIET)
  velorn_require(benchmark_FOUND libbenchmark-dev "Google Benchmark")
endif()
