# The release folder, made from this build tree unsigned and signed, and
# checked: its files, hashes, signatures, packages and definitions.
tolvane_shell_test(release.folder release/folder.sh
  OPTIONS
    --work ${CMAKE_BINARY_DIR}/release-test
    --prefix ${TOLVANE_PREFIX_x86_64}
    --packages ${TOLVANE_PACKAGES}
    --package-checker $<TARGET_FILE:tolvane_check_package>
    --task-checker $<TARGET_FILE:tolvane_check_task>
    --pilot ${TOLVANE_I686_BUILD}/tests/tolvane_pilot.exe
  FIXTURES package wine_x86_64 PROPERTIES FIXTURES_SETUP release_folder TIMEOUT 600 COST 700)
# The pages of the folders release.folder made (release-test/unsigned and
# signed), rendered in chromium at a fixed width after a table of faulty
# pages; a screenshot of each page beside each folder.
tolvane_shell_test(release.pages_render release/pages_render.sh
  OPTIONS --work ${CMAKE_BINARY_DIR}/release-pages-render --releases ${CMAKE_BINARY_DIR}/release-test
  FIXTURES release_folder PROPERTIES TIMEOUT 180)
