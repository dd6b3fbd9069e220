
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/wt-merge/tests/archive/archive_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/archive_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/archive_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/content_hash_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/content_hash_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/content_hash_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/content_sketch_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/content_sketch_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/content_sketch_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/damaged_archive_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/damaged_archive_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/damaged_archive_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/format_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/format_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/format_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/segment_index_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/segment_index_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/segment_index_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/segment_plan_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/segment_plan_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/segment_plan_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/segmented_archive_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/segmented_archive_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/segmented_archive_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/slow_segmented_archive_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/slow_segmented_archive_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/slow_segmented_archive_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/stream_end_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/stream_end_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/stream_end_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/stream_writer_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/stream_writer_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/stream_writer_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/thread_budget_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/thread_budget_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/thread_budget_test.cpp.o.d"
  "/tmp/wt-merge/tests/archive/trailer_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/archive/trailer_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/archive/trailer_test.cpp.o.d"
  "/tmp/wt-merge/tests/cli/command_line_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/cli/command_line_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/cli/command_line_test.cpp.o.d"
  "/tmp/wt-merge/tests/codec/file_type_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/codec/file_type_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/codec/file_type_test.cpp.o.d"
  "/tmp/wt-merge/tests/coder/arithmetic_coder_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/coder/arithmetic_coder_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/coder/arithmetic_coder_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/adaptive_probability_table_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/adaptive_probability_table_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/adaptive_probability_table_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/aligned_array_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/aligned_array_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/aligned_array_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/bit_history_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/bit_history_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/bit_history_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/context_history_store_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/context_history_store_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/context_history_store_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/context_inputs_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/context_inputs_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/context_inputs_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/direct_probability_table_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/direct_probability_table_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/direct_probability_table_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/fixed_point_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/fixed_point_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/fixed_point_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/lagged_random_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/lagged_random_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/lagged_random_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/neural_mixer_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/neural_mixer_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/neural_mixer_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/probability_refiner_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/probability_refiner_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/probability_refiner_test.cpp.o.d"
  "/tmp/wt-merge/tests/components/run_history_store_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/components/run_history_store_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/components/run_history_store_test.cpp.o.d"
  "/tmp/wt-merge/tests/docs/completion_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/docs/completion_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/docs/completion_test.cpp.o.d"
  "/tmp/wt-merge/tests/docs/man_page_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/docs/man_page_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/docs/man_page_test.cpp.o.d"
  "/tmp/wt-merge/tests/docs/version_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/docs/version_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/docs/version_test.cpp.o.d"
  "/tmp/wt-merge/tests/e2e/bad_input_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/e2e/bad_input_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/e2e/bad_input_test.cpp.o.d"
  "/tmp/wt-merge/tests/e2e/conformance_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/e2e/conformance_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/e2e/conformance_test.cpp.o.d"
  "/tmp/wt-merge/tests/e2e/corpus_round_trip_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/e2e/corpus_round_trip_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/e2e/corpus_round_trip_test.cpp.o.d"
  "/tmp/wt-merge/tests/e2e/driver_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/e2e/driver_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/e2e/driver_test.cpp.o.d"
  "/tmp/wt-merge/tests/e2e/mixer_bound_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/e2e/mixer_bound_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/e2e/mixer_bound_test.cpp.o.d"
  "/tmp/wt-merge/tests/filters/elf_end_to_end_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/filters/elf_end_to_end_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/filters/elf_end_to_end_test.cpp.o.d"
  "/tmp/wt-merge/tests/filters/exe_end_to_end_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/filters/exe_end_to_end_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/filters/exe_end_to_end_test.cpp.o.d"
  "/tmp/wt-merge/tests/filters/exe_filter_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/filters/exe_filter_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/filters/exe_filter_test.cpp.o.d"
  "/tmp/wt-merge/tests/filters/executable_format_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/filters/executable_format_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/filters/executable_format_test.cpp.o.d"
  "/tmp/wt-merge/tests/filters/filter_trial_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/filters/filter_trial_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/filters/filter_trial_test.cpp.o.d"
  "/tmp/wt-merge/tests/golden/golden_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/golden/golden_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/golden/golden_test.cpp.o.d"
  "/tmp/wt-merge/tests/install/install_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/install/install_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/install/install_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/bilevel_image_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/bilevel_image_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/bilevel_image_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/bit_predictor_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/bit_predictor_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/bit_predictor_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/generic_models_round_trip_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/generic_models_round_trip_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/generic_models_round_trip_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/gray_image_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/gray_image_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/gray_image_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/indirect_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/indirect_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/indirect_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/jpeg_coefficient_predictor_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/jpeg_coefficient_predictor_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/jpeg_coefficient_predictor_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/jpeg_conformance_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/jpeg_conformance_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/jpeg_conformance_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/jpeg_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/jpeg_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/jpeg_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/record_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/record_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/record_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/rgb_image_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/rgb_image_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/rgb_image_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/sparse_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/sparse_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/sparse_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/word_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/word_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/word_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/models/x86_modeler_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/models/x86_modeler_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/models/x86_modeler_test.cpp.o.d"
  "/tmp/wt-merge/tests/platform/file_range_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/platform/file_range_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/platform/file_range_test.cpp.o.d"
  "/tmp/wt-merge/tests/support/e2e.cpp" "CMakeFiles/tolvu_tests.dir/tests/support/e2e.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/support/e2e.cpp.o.d"
  "/tmp/wt-merge/tests/support/sha256.cpp" "CMakeFiles/tolvu_tests.dir/tests/support/sha256.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/support/sha256.cpp.o.d"
  "/tmp/wt-merge/tests/support/sha256_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/support/sha256_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/support/sha256_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/codeword_layout_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/codeword_layout_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/codeword_layout_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/dictionary_files_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/dictionary_files_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/dictionary_files_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/dictionary_lookup_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/dictionary_lookup_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/dictionary_lookup_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/dictionary_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/dictionary_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/dictionary_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/eol_coding_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/eol_coding_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/eol_coding_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/text_detection_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/text_detection_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/text_detection_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/text_filter_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/text_filter_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/text_filter_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/word_table_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/word_table_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/word_table_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/wrt_bound_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_bound_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_bound_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/wrt_corpus_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_corpus_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_corpus_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/wrt_end_to_end_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_end_to_end_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_end_to_end_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/wrt_options_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_options_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_options_test.cpp.o.d"
  "/tmp/wt-merge/tests/wrt/wrt_stream_test.cpp" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_stream_test.cpp.o" "gcc" "CMakeFiles/tolvu_tests.dir/tests/wrt/wrt_stream_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/tmp/wt-merge/b/CMakeFiles/tolvu_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
