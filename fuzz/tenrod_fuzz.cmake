# The fuzz targets of fuzz/ in the main build: configured and built by clang as an
# external project in build/fuzz (only the reader sources each target needs, see
# fuzz/CMakeLists.txt), and one CTest test per target, Fuzz.<Target>, that runs its
# seed corpus and a few seconds of mutations (fuzz/smoke.sh). Without a clang that can
# link libFuzzer the tests are reported as skipped, never as passed.
option(TENROD_FUZZ "Build the fuzz targets of fuzz/ with clang and smoke-run them" ON)
set(TENROD_FUZZ_SECONDS 5 CACHE STRING "Seconds of mutations in each Fuzz.* test")

# target directory name -> test name
set(tenrod_fuzz_targets filterfile settings sib jetsql)
set(tenrod_fuzz_tests FilterFile Settings Sib JetSql)

set(tenrod_fuzz_skip "")
if(NOT TENROD_FUZZ)
    set(tenrod_fuzz_skip "TENROD_FUZZ is OFF")
else()
    find_program(TENROD_FUZZ_CXX NAMES clang++ clang++-14
        DOC "clang++ that builds the fuzz targets")
    if(NOT TENROD_FUZZ_CXX)
        set(tenrod_fuzz_skip "clang++ not found (scripts/setup installs clang)")
    elseif(NOT TENROD_FUZZ_PROBED STREQUAL TENROD_FUZZ_CXX)
        # Can it link a fuzzer? (libFuzzer's runtime is in libclang-rt-14-dev.)
        set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/fuzzprobe)
        file(WRITE ${probe}.cpp "#include <cstddef>\n#include <cstdint>\n"
            "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
        execute_process(COMMAND ${TENROD_FUZZ_CXX} -fsanitize=fuzzer,address,undefined
                ${probe}.cpp -o ${probe}
            RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
        if(rc EQUAL 0)
            set(TENROD_FUZZ_PROBED ${TENROD_FUZZ_CXX} CACHE INTERNAL "")
        else()
            set(tenrod_fuzz_skip "${TENROD_FUZZ_CXX} cannot link -fsanitize=fuzzer \
(scripts/setup installs libclang-rt-14-dev)")
        endif()
    endif()
endif()

if(tenrod_fuzz_skip)
    message(WARNING "Fuzz tests will be skipped: ${tenrod_fuzz_skip}")
    foreach(name ${tenrod_fuzz_tests})
        add_test(NAME Fuzz.${name}
            COMMAND sh -c "echo 'SKIPPED: ${tenrod_fuzz_skip}'; exit 77")
        set_tests_properties(Fuzz.${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS fuzz)
    endforeach()
    return()
endif()

include(ExternalProject)
set(tenrod_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
set(tenrod_fuzz_binaries)
foreach(target ${tenrod_fuzz_targets})
    list(APPEND tenrod_fuzz_binaries ${tenrod_fuzz_dir}/bin/fuzz_${target})
endforeach()
ExternalProject_Add(tenrod_fuzz
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
    BINARY_DIR ${tenrod_fuzz_dir}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TENROD_FUZZ_CXX} -DCMAKE_BUILD_TYPE=Fuzz
    BUILD_ALWAYS TRUE # the sub-build tracks the reader sources itself
    BUILD_BYPRODUCTS ${tenrod_fuzz_binaries}
    INSTALL_COMMAND "")

foreach(target name IN ZIP_LISTS tenrod_fuzz_targets tenrod_fuzz_tests)
    add_test(NAME Fuzz.${name}
        COMMAND sh ${CMAKE_SOURCE_DIR}/fuzz/smoke.sh ${tenrod_fuzz_dir}/bin/fuzz_${target}
            ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target} ${tenrod_fuzz_dir}/smoke/${target}
            ${TENROD_FUZZ_SECONDS})
    set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endforeach()
