# Reads an exe the way Windows does and compares it with its expected shape;
# the package's custom actions too, with the same header and import checks.
add_library(tolvane_exe_checks STATIC
  exe_checker/image_checks.cpp
  exe_checker/resource_checks.cpp
  exe_checker/manifest_checks.cpp
  exe_checker/version_checks.cpp
  exe_checker/version_tree.cpp)
target_link_libraries(tolvane_exe_checks PUBLIC tolvane_test_common version)
tolvane_test_program(tolvane_check_exe SOURCES exe_checker/check_exe.cpp LIBRARIES tolvane_exe_checks)
tolvane_test_program(tolvane_check_dll SOURCES exe_checker/check_dll.cpp LIBRARIES tolvane_exe_checks)

# Each lane's exe and custom actions, as built and (the exe) as signed.
# tolvane_shape_test(<test> <checker> <image> <machine> [FIXTURES <fixture>...])
function(tolvane_shape_test test checker image machine)
  tolvane_wine_test(shape.${test} PROGRAM $<TARGET_FILE:tolvane_${checker}> ARGS ${image} ${machine} ${ARGN}
    PROPERTIES TIMEOUT 120)
endfunction()
tolvane_shape_test(x86_64_build check_exe $<TARGET_FILE:tolvane> amd64)
tolvane_shape_test(product_i686 check_exe ${TOLVANE_I686_BUILD}/tolvane.exe x86)
tolvane_shape_test(signed_x86_64_build check_exe ${TOLVANE_SIGNED}/x86_64/tolvane.exe amd64 FIXTURES signed)
tolvane_shape_test(signed_product_i686 check_exe ${TOLVANE_SIGNED}/i686/tolvane.exe x86 FIXTURES signed)
tolvane_shape_test(custom_actions_x86_64_build check_dll $<TARGET_FILE:tolvane_setting> amd64)
tolvane_shape_test(custom_actions_i686 check_dll ${TOLVANE_I686_BUILD}/tolvane_setting.dll x86)

# The exe checker reads XML with the system's reader, and refuses what is
# not XML (the task checker's case is tests/task_checker's).
tolvane_wine_test(shape.exe_checker_refuses_broken_xml
  PROGRAM $<TARGET_FILE:tolvane_check_exe> ARGS $<TARGET_FILE:tolvane_broken_manifest> amd64
  PROPERTIES TIMEOUT 120 PASS_REGULAR_EXPRESSION "FAILED \\(manifest 130\\): not well-formed: line 4")

# Two clean builds of the product in different places give the same bytes.
tolvane_shell_test(shape.reproducible_product exe_checker/reproducible_build.sh
  OPTIONS --work-dir ${CMAKE_BINARY_DIR}/reproducible
  PROPERTIES TIMEOUT 600)
