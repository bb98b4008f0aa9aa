// Profile of vmboard: the texts and sizes in which the two programs differ.
// Each program's libraries find their own profile through the include
// directory that their targets set; code shared by both is compiled once
// for each profile.
#pragma once

// Identity of the build: version, revision date, and when it was built.
#define VMB_PROFILE_VERSION "6.0Be"
#define VMB_PROFILE_REV_DATE "18 DEC 2012"
#define VMB_PROFILE_BUILD_TIME __TIME__
#define VMB_PROFILE_BUILD_DATE __DATE__
