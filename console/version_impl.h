// Each program's texts of the version display (console/version.cpp), in
// its own file.
#pragma once

struct VersionTexts {
    bool issue_first;    // the board issue before the boot loader, or after the application
    bool msp_with_spu;   // msp takes the SPU code after the MSP code
    bool newest_only;    // without "-a", only the newest revision line
    const char *armboot;     // takes the boot loader's version
    const char *armboot_na;
    const char *msp;         // takes the MSP code (and the SPU code)
    const char *kernel;      // takes release and version
    const char *kernel_na;
    const char *app;         // takes version, time and date
    const char *tail;
};
extern const VersionTexts g_versionTexts;
