# Reads the package through Windows Installer and plays its sequence in each
# situation, rollbacks included.
tolvane_test_program(tolvane_check_package
  SOURCES package_checker/check_package.cpp package_checker/installer_database.cpp
  LIBRARIES tolvane_test_common msi)
# The sequence of each package, played in each situation: the product's,
# and the two that choose the task themselves. tests/package/build.sh
# builds one package for each kind of task (kTaskKinds).
foreach(chooses given ${kTaskKinds})
  if(chooses STREQUAL "given")
    set(package Tolvane)
  else()
    set(package Tolvane-${chooses})
  endif()
  tolvane_wine_test(package.sequence_${package}
    PROGRAM $<TARGET_FILE:tolvane_check_package> ARGS ${TOLVANE_PACKAGES}/${package}.msi ${chooses}
    FIXTURES package PROPERTIES TIMEOUT 120)
endforeach()
