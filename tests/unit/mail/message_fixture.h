// What the mail fixtures of both builds share: the fixture's message file
// and the fields of its queue entry that both entry layouts have.
#pragma once
#include "peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace mail_test {

// Message num on a volume ("/mnt/nand1/msg" or "/mnt/nand2") below root;
// returns the file's whole contents.
inline std::string write_usr_msg(const std::string &root, u16 num, const std::string &data,
                                 const char *preamble_field, const char *callee, const std::string &dir)
{
    const std::string all = usr_header(callee, preamble_field) + data;
    spill(root + dir + "/" + std::to_string(num) + ".usr", all);
    return all;
}

// Message 17, inbound call from station 119 to 200, mailed to a peer on
// 127.0.0.1 at port.
template <class Entry> void fill_message17(Entry &m, u16 port)
{
    m.server.sin_family = AF_INET;
    m.server.sin_port = htons(port);
    m.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::strcpy(m.addr.to, "box200@bench.test");
    std::strcpy(m.addr.system, "Bench PBX");
    m.minfo.msg_no = 17;
    m.minfo.attach = 1;
    m.minfo.inbound = 1;
    m.sta.pcallee = 200;
    m.sta.callee = 0x000002AA;   // station 200 in packed digits
    m.sta.caller = 0x00000119;
    m.date = {27, 12, 26, 6};
    m.time = {1, 2, 3};
    std::strcpy(m.gmt.sign, "+");
    std::strcpy(m.gmt.hh, "09");
    std::strcpy(m.gmt.mm, "30");
}

} // namespace mail_test
