# Build helpers: every area builds its static libraries from its own folders,
# plus one test program (*_test.cpp), one benchmark program (*_bench.cpp) and
# one libFuzzer program per *_fuzz.cpp, all found below the area's folder.
# A benchmark that times us beside another library (*_vs_<peer>_bench.cpp) is a
# program of its own, made by mrv_comparison, so the peer links into it alone.

# Sorts the .c/.cpp files below the given folders into library sources and
# test, benchmark and fuzz sources.
function(mrv_collect_sources out_prefix)
    set(lib_sources "")
    set(test_sources "")
    set(bench_sources "")
    set(fuzz_sources "")
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
        foreach(src IN LISTS found)
            if(src MATCHES "_test\\.cpp$")
                list(APPEND test_sources ${src})
            elseif(src MATCHES "_vs_[A-Za-z0-9_]+_bench\\.cpp$")
                # Built by mrv_comparison, never into the area's program.
            elseif(src MATCHES "_bench\\.cpp$")
                list(APPEND bench_sources ${src})
            elseif(src MATCHES "_fuzz\\.cpp$")
                list(APPEND fuzz_sources ${src})
            else()
                list(APPEND lib_sources ${src})
            endif()
        endforeach()
    endforeach()
    set(${out_prefix}_LIB ${lib_sources} PARENT_SCOPE)
    set(${out_prefix}_TEST ${test_sources} PARENT_SCOPE)
    set(${out_prefix}_BENCH ${bench_sources} PARENT_SCOPE)
    set(${out_prefix}_FUZZ ${fuzz_sources} PARENT_SCOPE)
endfunction()

# mrv_library(<target> DIRS <folders below this one>... [EXCLUDE <folders>...]
#             [DEPENDS <libraries>...])
# A static library of the folders' sources (tests, benchmarks and fuzz targets
# left out, and the EXCLUDE folders, which build a library of their own);
# header-only while it has none.
function(mrv_library target)
    cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPENDS" ${ARGN})
    set(dirs "")
    # "." and "./x" name the folder itself and x below it, so that an EXCLUDE
    # folder matches the sources of DIRS . as written either way.
    foreach(dir IN LISTS ARG_DIRS)
        if(dir STREQUAL ".")
            list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR})
        else()
            string(REGEX REPLACE "^\\./" "" dir "${dir}")
            list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
        endif()
    endforeach()
    mrv_collect_sources(src ${dirs})
    foreach(dir IN LISTS ARG_EXCLUDE)
        string(REGEX REPLACE "^\\./" "" dir "${dir}")
        list(FILTER src_LIB EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    endforeach()
    if(src_LIB)
        add_library(${target} STATIC ${src_LIB})
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
        mrv_links_alone(${target})
    else()
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    endif()
endfunction()

# mrv_links_alone(<static library>)
# With the tests: a program of the whole archive and nothing but the library's
# declared dependencies, so that one left undeclared fails the build even while
# no program uses the object that needs it.
function(mrv_links_alone target)
    if(NOT MRV_TESTS)
        return()
    endif()
    add_executable(${target}_links_alone ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/links_alone_main.cpp)
    target_link_libraries(${target}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()

# mrv_programs(<area> LIBS <libraries>... [EXCLUDE <folders>...])
# The area's test, benchmark and fuzz programs from everything below its folder
# but the EXCLUDE folders, which make programs of their own.
function(mrv_programs area)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
    mrv_collect_sources(src ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(dir IN LISTS ARG_EXCLUDE)
        foreach(kind TEST BENCH FUZZ)
            list(FILTER src_${kind} EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
        endforeach()
    endforeach()

    if(MRV_TESTS AND src_TEST)
        add_executable(${area}_test ${src_TEST})
        target_link_libraries(${area}_test PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
        gtest_discover_tests(${area}_test DISCOVERY_TIMEOUT 60)
        # ctest runs each test in a process of its own, where a test that leans on what an
        # earlier one left behind (a hook, a singleton, a library's error queue) still passes;
        # so the whole program runs once more as one process, in a shuffled order of a fixed
        # seed. A high cost starts these long runs first. Not under emulation, where one
        # process of the slowest programs would outlast everything else by far.
        if(NOT CMAKE_CROSSCOMPILING)
            add_test(NAME ${area}_test_in_one_process
                     COMMAND ${area}_test --gtest_shuffle --gtest_random_seed=1)
            set_tests_properties(${area}_test_in_one_process PROPERTIES COST 10000)
        endif()
    endif()

    if(MRV_BENCH AND src_BENCH)
        add_executable(${area}_bench ${src_BENCH})
        target_link_libraries(${area}_bench PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
        set_target_properties(${area}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR}/bench)
    endif()

    if(MRV_FUZZ)
        foreach(src IN LISTS src_FUZZ)
            get_filename_component(name ${src} NAME_WE)
            add_executable(${name} ${src})
            target_link_libraries(${name} PRIVATE ${ARG_LIBS})
            target_link_options(${name} PRIVATE -fsanitize=fuzzer)
            set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${CMAKE_BINARY_DIR}/fuzz)
        endforeach()
    elseif(MRV_TESTS)
        # Without libFuzzer each target is built with a main that replays its
        # seed folder (<name>_corpus beside the source), so the test build
        # compiles every target and runs the inputs kept there.
        foreach(src IN LISTS src_FUZZ)
            get_filename_component(name ${src} NAME_WE)
            get_filename_component(dir ${src} DIRECTORY)
            add_executable(${name} ${src}
                                   ${PROJECT_SOURCE_DIR}/foundation/testing/fuzz_replay_main.cpp)
            target_link_libraries(${name} PRIVATE ${ARG_LIBS})
            set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${CMAKE_BINARY_DIR}/fuzz)
            add_test(NAME ${name}_replay COMMAND ${name} ${dir}/${name}_corpus)
        endforeach()
    endif()
endfunction()

# mrv_area(<area> [DEPENDS <libraries>...])
# The common case: one library mrv_<area> of the whole folder, and its programs.
function(mrv_area area)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    mrv_library(mrv_${area} DIRS . DEPENDS ${ARG_DEPENDS})
    mrv_programs(${area} LIBS mrv_${area})
endfunction()

# mrv_comparison(<source> LIBS <libraries>... [PEER <pkg_check_modules prefix>])
# A benchmark program of its own, named after the source, that times our code
# beside a peer library (see foundation/testing/bench_compare.h). With PEER it
# is built only when pkg_check_modules found that prefix (IMPORTED_TARGET), so
# a machine without the peer still builds everything else.
function(mrv_comparison source)
    cmake_parse_arguments(ARG "" "PEER" "LIBS" ${ARGN})
    if(NOT MRV_BENCH)
        return()
    endif()
    get_filename_component(name ${source} NAME_WE)
    set(peer "")
    if(ARG_PEER)
        if(NOT ${ARG_PEER}_FOUND)
            message(STATUS "${name}: skipped, ${ARG_PEER} not found by pkg-config")
            return()
        endif()
        set(peer PkgConfig::${ARG_PEER})
    endif()
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${peer} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
