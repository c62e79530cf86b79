# The framework's binding of a window to its object, on windows of another
# class: its own sources, built into a program of their own.
tolvane_test_program(tolvane_window_binding
  SOURCES
    framework_checker/window_binding.cpp
    ${PROJECT_SOURCE_DIR}/framework/application.cpp
    ${PROJECT_SOURCE_DIR}/framework/cmd_target.cpp
    ${PROJECT_SOURCE_DIR}/framework/window.cpp)
tolvane_wine_test(framework.window_binding PROGRAM $<TARGET_FILE:tolvane_window_binding> PROPERTIES TIMEOUT 60)
