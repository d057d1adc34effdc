# mrv_area(<area> [DEPENDS <libraries>...])
#
# Builds the area's static library mrv_<area> from every .c and .cpp below the
# area's folder, and beside it the area's one test program (*_test.cpp), its
# one benchmark program (*_bench.cpp) and one libFuzzer program per *_fuzz.cpp.
function(mrv_area area)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    set(lib_sources "")
    set(test_sources "")
    set(bench_sources "")
    set(fuzz_sources "")
    foreach(src IN LISTS all_sources)
        if(src MATCHES "_test\\.cpp$")
            list(APPEND test_sources ${src})
        elseif(src MATCHES "_bench\\.cpp$")
            list(APPEND bench_sources ${src})
        elseif(src MATCHES "_fuzz\\.cpp$")
            list(APPEND fuzz_sources ${src})
        else()
            list(APPEND lib_sources ${src})
        endif()
    endforeach()

    set(lib mrv_${area})
    if(lib_sources)
        add_library(${lib} STATIC ${lib_sources})
        target_link_libraries(${lib} PUBLIC ${ARG_DEPENDS})
    else()
        # Header-only so far.
        add_library(${lib} INTERFACE)
        target_link_libraries(${lib} INTERFACE ${ARG_DEPENDS})
    endif()

    if(MRV_TESTS AND test_sources)
        add_executable(${area}_test ${test_sources})
        target_link_libraries(${area}_test PRIVATE ${lib} GTest::gmock GTest::gtest_main)
        gtest_discover_tests(${area}_test DISCOVERY_TIMEOUT 60
                             PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
    endif()

    if(MRV_BENCH AND bench_sources)
        add_executable(${area}_bench ${bench_sources})
        target_link_libraries(${area}_bench PRIVATE ${lib} benchmark::benchmark_main)
        set_target_properties(${area}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR}/bench)
    endif()

    if(MRV_FUZZ)
        foreach(src IN LISTS fuzz_sources)
            get_filename_component(name ${src} NAME_WE)
            add_executable(${name} ${src})
            target_link_libraries(${name} PRIVATE ${lib})
            target_link_options(${name} PRIVATE -fsanitize=fuzzer)
            set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${CMAKE_BINARY_DIR}/fuzz)
        endforeach()
    endif()
endfunction()
