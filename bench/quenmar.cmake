# The embedded browser: a folder of 5,000 tagged MP3 files with the title column, the first
# screen of titles and every title, process against process with mutagen reading the same.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_executable(quenmar_titles ${CMAKE_CURRENT_LIST_DIR}/quenmar_titles.cpp)
target_link_libraries(quenmar_titles PRIVATE quenmar_core vocamo_app Qt6::Test)
add_executable(quenmar_bench ${CMAKE_CURRENT_LIST_DIR}/quenmar_bench.cpp)
target_link_libraries(quenmar_bench PRIVATE vocamo_id3 vocamo_test_support benchmark::benchmark)
add_dependencies(quenmar_bench quenmar_titles)
target_compile_definitions(quenmar_bench PRIVATE QUENMAR_TITLES="$<TARGET_FILE:quenmar_titles>")
