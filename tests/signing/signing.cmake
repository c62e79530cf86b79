# Every lane's exe signed with a throwaway certificate; the lanes run the
# signed copies, and the checker reads them. The longest tests, and what
# they wait for, start first (COST), so that the others, several at a time,
# run beside them; the behaviour groups still run alone.
tolvane_shell_test(signing.sign_and_verify signing/sign_and_verify.sh
  OPTIONS --work ${TOLVANE_SIGNED} -- x86_64=$<TARGET_FILE:tolvane> i686=${TOLVANE_I686_BUILD}/tolvane.exe
  PROPERTIES FIXTURES_SETUP signed TIMEOUT 120 COST 1000)
