// FTP replies taken from the control connection's bytes: whole replies
// however the bytes are cut, multi-line replies as one, overlong lines.
#include "runtime/ftpreply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Replies = std::vector<std::pair<int, std::string>>;

// Feeds the bytes in pieces of `piece` and takes every reply.
Replies feed(const std::string &bytes, size_t piece)
{
    // One reader takes the whole byte string, so what a reply needs from an earlier piece has to
    // be kept inside it from one receive to the next.
    FtpReplyReader r;
    ftp_reply_reset(&r);
    Replies out;
    for (size_t at = 0; at < bytes.size();) {
        u32 room = 0;
        char *to = ftp_reply_room(&r, &room);
        // The room is asked for anew on each pass, and a piece larger than it is cut down; at
        // moves on by n, so the loop ends only if the reader keeps offering room.
        const size_t n = std::min({piece, size_t(room), bytes.size() - at});
        memcpy(to, bytes.data() + at, n);
        ftp_reply_received(&r, u32(n));
        at += n;
        char text[FTP_REPLY_TEXT];
        // One piece can complete several replies, so they are drained before more bytes go in. A
        // bad line gives -1, which is not 0, and the loop goes on to the reply after it.
        for (int code; (code = ftp_reply_next(&r, text, sizeof text)) != 0;)
            out.emplace_back(code, text);
    }
    return out;
}

TEST(FtpReplies, WholeRepliesHoweverCut)
{
    // Far longer than the text kept: "150 " and FTP_REPLY_TEXT - 5 letters make FTP_REPLY_TEXT - 1
    // characters, which leaves one for the closing null.
    const std::string long_text(3000, 'x');
    const struct {
        const char *name;
        std::string bytes;
        Replies want;
    } cases[] = {
        {"two in one receive", "150 2048 bytes\r\n226 done\r\n", {{150, "150 2048 bytes"}, {226, "226 done"}}},
        {"multi-line", "230-Welcome\r\n230-second\r\n 230 not the end\r\n230 in\r\n331 next\r\n",
         {{230, "230-Welcome"}, {331, "331 next"}}},
        {"continuation of another code", "220-hi\r\n221 no\r\n220 end\r\n", {{220, "220-hi"}}},
        {"bare LF and no text", "200\n227 x\n", {{200, "200"}, {227, "227 x"}}},
        {"no reply line", "hello\r\n220 ok\r\n", {{-1, "hello"}, {220, "220 ok"}}},
        {"unfinished line waits", "220 ok\r\n331 pa", {{220, "220 ok"}}},
        {"code out of range", "999 odd\r\n", {{-1, "999 odd"}}},
        {"overlong line", "150 " + long_text + "\r\n226 ok\r\n",
         {{150, "150 " + long_text.substr(0, FTP_REPLY_TEXT - 5)}, {226, "226 ok"}}},
        {"overlong multi-line end", "230-a\r\n230 " + long_text + "\r\n200 ok\r\n", {{230, "230-a"}, {200, "200 ok"}}},
    };
    // Pieces of 1 part even a CR from its LF, while 4096 exceeds the longest case, about 3000
    // bytes.
    for (const auto &c : cases)
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)})
            EXPECT_EQ(feed(c.bytes, piece), c.want) << c.name << ", pieces of " << piece;
}

}
