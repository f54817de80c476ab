# The frame library run as its own process (framwise_run) against mp3val, cp and sync.
add_executable(framwise_run ${CMAKE_CURRENT_LIST_DIR}/framwise_run.cpp ${CMAKE_SOURCE_DIR}/framwise/tests/test_library.cpp)
target_include_directories(framwise_run PRIVATE ${CMAKE_SOURCE_DIR}/framwise/tests)
target_link_libraries(framwise_run PRIVATE framwise_defs vocamo_base vocamo_test_support ${CMAKE_DL_LIBS})
add_dependencies(framwise_run Framwise)
target_compile_definitions(framwise_run PRIVATE FRAMWISE_LIBRARY_PATH="$<TARGET_FILE:Framwise>")

add_executable(framwise_bench ${CMAKE_CURRENT_LIST_DIR}/framwise_bench.cpp)
target_link_libraries(framwise_bench PRIVATE vocamo_test_support benchmark::benchmark)
add_dependencies(framwise_bench framwise_run)
target_compile_definitions(framwise_bench PRIVATE FRAMWISE_RUN="$<TARGET_FILE:framwise_run>")
