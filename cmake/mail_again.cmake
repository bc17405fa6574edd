# The class's zips changed: the mail files of an earlier `mail` run name
# zips by their SHA-256 and may name a withdrawn student's, so they are
# written again as that run was told (INSTRUCTOR/mail-settings.txt), or
# removed when no run kept its settings there.
# cmake -DTOOL=passgate-variant -DINSTRUCTOR=dir -P mail_again.cmake
file(GLOB parts "${INSTRUCTOR}/moodle-feedback-*.zip")
file(REMOVE "${INSTRUCTOR}/mail-merge.csv" "${INSTRUCTOR}/moodle-feedback.zip" ${parts})
set(settings "${INSTRUCTOR}/mail-settings.txt")
if(NOT EXISTS "${settings}")
  return()
endif()
file(STRINGS "${settings}" arguments)
execute_process(COMMAND "${TOOL}" mail ${arguments} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(WARNING "passgate: writing the mail files again for the changed zips said what is "
                  "above (status ${status}): mend it and run passgate-variant mail again")
endif()
