# The benchmark's helper that times the copy methods this machine offers (bench/run).
add_executable(copy_candidates ${PROJECT_SOURCE_DIR}/bench/copy_candidates.cpp)
recpack_target_settings(copy_candidates)
