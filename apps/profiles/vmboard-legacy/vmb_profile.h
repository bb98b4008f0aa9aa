// Profile of vmboard-legacy: the texts and sizes in which the two programs
// differ (see apps/profiles/vmboard/vmb_profile.h).
#pragma once

// Identity of the build. The older build's images carry a fixed build stamp.
#define VMB_PROFILE_VERSION "4.0Lg"
#define VMB_PROFILE_REV_DATE "13 APR 2011"
#define VMB_PROFILE_BUILD_TIME "14:27:26"
#define VMB_PROFILE_BUILD_DATE "Apr 14 2011"
