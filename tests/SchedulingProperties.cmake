# How ctest schedules some tests, read by ctest after the test programs' own
# lists (tests/CMakeLists.txt adds it last). scripts/test.sh runs more tests at
# once than there are processors, since most tests wait on simulators, time-outs
# and serial rates; these do not:
#
# RUN_SERIAL: tests that keep time with simulator processes or with the window
# system and fail when the processors are busy with other tests (each failed
# under load, never alone). They run alone, so they see the processors a
# quiet machine gives them.
set_tests_properties(
  # The calibration of the simulated bench: its factors come from readings
  # taken at the simulators' pace.
  CalibrateCli.FindsTheFactorsTheUnitNeedsAndReadsCorrectlyAfterwards
  # The program's own certificate maker with LibreOffice, while the meter's
  # readings go on arriving.
  CalibrationWindow.CertificateFilesAndPrintoutFromTheProgramsMaker
  # Explorers resized wider than the offscreen screen (800 x 600): the window's
  # check of its frame, which goes on for a while after it is shown, fits it back
  # on the screen when busy processors delay it past the test's own resize.
  ExploreForm.ReadOutOnItsOwnLineWithACursorLineThatTheKeyboardMoves
  ExploreForm.CursorReadOutNeverWidensTheWindowAndFollowsThePlottedRegistration
  PROPERTIES RUN_SERIAL TRUE)

# PROCESSORS 2: tests that keep a processor or more busy all their time (a
# flooding meter and its client, a whole calibration from the window, full
# workbooks read back by two readers), so that fewer others run beside them.
set_tests_properties(
  StationCli.AFloodingMeterEndsAtTheDeadlineInBoundedMemory
  DemoCalibration.AWholeRunFromTheWindowWritesAndPrintsTheCertificate
  CalibrationWindow.AFailingGeneratorEndsItNamingTheStep
  XlsLargeSheet.FullSheetNeedsDifatAndReadsBackCompletelyInBothReaders
  XlsCompoundFile.StreamsOfAnySizeReadBackThroughAnIndependentReader
  PROPERTIES PROCESSORS 2)
