# Unit tests whose work is long; see tests/CMakeLists.txt.
set_tests_properties(channel.Playback.ThousandsOfPlaysLeaveNothingBehind PROPERTIES TIMEOUT 600)
