// Stand-in for the media DSP on this machine: listens on a local
// sequenced-packet socket for the board's DSP link, decodes every command
// it is sent, answers as the firmware would, streams voice while a channel
// records, paces played frames through a playout buffer, and answers PHY
// register access from a small PHY model. Tests can make it misbehave.
//
// It has its own encoders and decoders on purpose: it must not share the
// board's protocol code, so that it catches the board's faults.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simdsp {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr u32 kAddrLen = 24;
constexpr u32 kBufLen = 1508;
constexpr u32 kMaxCmds = 11;

// One command as it arrived (a command buffer of the link).
struct Cmd {
    u16 kind = 0;       // address kind
    u16 chnl = 0;       // MSP channel id of the address
    u8 idx = 0;
    u8 len = 0;
    u8 cls = 0;
    u8 type = 0;
    u16 fc = 0;
    u32 msg = 0;        // number of the message it came in (several per message)
    u32 pos = 0;        // position inside that message
    std::vector<u16> words;   // the N words from buffer byte 8 on
    u16 word(u32 off) const    // the u16 at command byte off (off >= 6)
    {
        u32 i = (off - 6) / 2;
        return i < words.size() ? words[i] : 0;
    }
};

// One answer or indication to be sent: a whole link message.
struct Packet {
    u8 addr[kAddrLen] = {};
    std::vector<std::vector<u8>> bufs;   // each kBufLen bytes
};

enum class Fault { None, Drop, Delay, Repeat, Corrupt };

struct FaultRule {
    u16 fc = 0;          // 0: any function code
    Fault what = Fault::None;
    u32 ms = 0;          // Delay: how late
    int times = -1;      // how many answers it applies to, -1 always
    u32 corruptOffset = 4;   // Corrupt: byte of the first buffer to flip
};

enum class Source { Pattern, Tone, Wav, Silence };

struct Phy {
    bool present = true;       // answers at all
    bool partner = true;       // a link partner is connected
    bool resetStuck = false;   // a reset never ends
    u16 partnerAbility = 0x01E1;
    u16 regs[32] = {};
    u32 resetLeft = 0;         // reads until a reset ends
};

class Periph;
class ConnState;

class Dsp {
public:
    Dsp();
    ~Dsp();
    Dsp(const Dsp &) = delete;
    Dsp &operator=(const Dsp &) = delete;

    // Listens on path (removed first) and serves one board connection at a
    // time on a thread of its own. False when the socket cannot be made.
    bool start(const std::string &path);
    void stop();
    bool connected() const { return client_.load() >= 0; }

    // Firmware identity: the code version text (fields split by '_', the
    // three after the first must be non-zero for the board to accept it)
    // and the three lines of the version answer.
    void set_spu_version(const std::string &text);
    void set_version_lines(const std::string &msp, const std::string &spu, const std::string &t38);
    // Refuse a function code with this status (0 accepts again).
    void set_status(u16 fc, u16 status);
    // Answers of a function code carry this command length (zero bytes
    // added, or the answer cut); 0 answers as usual.
    void set_answer_length(u16 fc, u8 len);
    // Statistics answers: the counters of a network interface query
    // (class 5; words from answer byte 8 on) and the 43 voice statistics
    // of a channel (class 1, type 14: 2 header words, then these).
    // The voice statistics of a channel rise on their own with the frames
    // it played (Tx voice packets) and streamed (Rx voice packets); a
    // destroyed channel starts again from zero. set_voice_stats adds fixed
    // values on top; add_voice_stat adds to one statistic of a channel
    // until it is destroyed.
    void set_nif_stats(const std::vector<u32> &words);
    void set_voice_stats(u16 chnl, const std::vector<u32> &stats);
    void add_voice_stat(u16 chnl, u32 index, u32 n);

    // Misbehaviour.
    void add_fault(const FaultRule &r);
    void clear_faults();
    void set_silent(bool silent);   // answers nothing at all
    // Forgets channels, streams and pending answers, as a DSP reset would.
    void reset();
    // Sends raw bytes as one link packet (for malformed frames).
    void send_raw(const std::vector<u8> &packet);
    // Sends a message of the given commands (each: full command bytes from
    // the length byte on, in the board's FIFO order) from the device.
    void send_message(u16 chnl, u16 kind, const std::vector<std::vector<u8>> &cmds);

    // Messages on request.
    void send_link(bool up);
    void send_alert(u16 word);
    void send_indication(u16 chnl, u16 fc, const std::vector<u16> &words);

    // Voice source of recording channels.
    void set_source(Source s, u32 toneHz = 1000, const std::string &wav = "");
    // A voice source of one channel (MSP channel id), replacing the
    // device-wide one for it: a WAV file's data played once (then the
    // channel stops streaming) or looped, a pattern, a tone or silence.
    void set_channel_source(u16 chnl, Source s, u32 toneHz = 1000, const std::string &wav = "", bool loop = true);
    // The same for the next channel switched to recording (once).
    void set_next_source(Source s, u32 toneHz = 1000, const std::string &wav = "", bool loop = true);
    // The drain indication of played channels is withheld (true) or sent.
    void withhold_drain(bool on);
    // How many once-only WAV sources have run out so far: a bench tool waits
    // for the end of the voice it gave instead of guessing its duration.
    u32 sources_ended() const { return wavEnds_.load(); }
    // Answers to played frames are held back (true) or let go again.
    void withhold_acks(bool on);
    // What a played channel got since its connection was made (or the
    // capture was cleared): the voice bytes of its data commands with the
    // pieces of split frames joined, each data command as it came, and how
    // the playout went. A frame is due one packet interval after the one
    // before it, counted from the first frame of a play; one that comes
    // after its time is late, and the playout ran dry for it (an underrun).
    struct Arrival {
        long long ms;     // steady clock
        u16 fc;
        u8 len;
        u32 offset;       // frame offset of the speech-frame header (fragments: 0)
    };
    struct Capture {
        std::vector<u8> bytes;
        std::vector<u32> plays;           // where in bytes each play began
        std::vector<Arrival> cmds;
        std::vector<long long> frameMs;   // when each frame was complete
        std::vector<u32> lateMs;          // per frame, 0 when in time
        u32 underruns = 0;
        u32 strayFragments = 0;           // fragments of no split frame
        std::vector<u32> ackToCmdUs;      // from an answer to the next data command
        u32 rtpSent = 0;
    };
    Capture capture(u16 chnl) const;
    void clear_capture(u16 chnl);         // 0xFFFF: every channel
    // The channel that was last switched to play mode (0xFFFF: none yet).
    u16 last_played() const;
    // The captured bytes as an 8 kHz mono mu-law WAV file, and a text
    // report of the commands and frames; false when it cannot be written.
    bool write_capture_wav(u16 chnl, const std::string &path) const;
    bool write_capture_report(u16 chnl, const std::string &path) const;
    // Streaming of a recording channel stops (and resumes) on request.
    void stop_stream(u16 chnl, bool stop = true);
    // Per recording channel: when each indication went out and when each
    // answer came (ms of the steady clock), and indications not answered.
    struct StreamTimes {
        std::vector<long long> sent, answered;
        u32 unanswered = 0;
    };
    StreamTimes stream_times(u16 chnl) const;
    void set_playout_depth(u32 frames);
    // The device MAC the DSP answers from (default that of device 0).
    void set_device_mac(const u8 *mac);

    // PHY model, one per PHY address.
    Phy &phy(u8 addr);
    // Boot loader, device memory, conferences, caller ID (periph.h).
    Periph &periph() { return *periph_; }
    // What channels and the device were told (conn.h).
    ConnState &conns() { return *conns_; }

    // Log of decoded commands.
    std::vector<Cmd> log() const;
    void clear_log();
    // Waits until pred holds for the log (or ms pass); true when it held.
    bool wait_log(const std::function<bool(const std::vector<Cmd> &)> &pred, u32 ms) const;
    u32 targets_added() const { return targets_.load(); }
    u32 indications_sent(u16 chnl) const;

private:
    struct Chan {
        bool used = false;
        u8 mode = 0;          // 0 VoP, 1 record, 2 play, 3 idle
        u8 codecByte = 4;
        u32 interval = 20;    // ms
        bool flow = false;
        bool awaitingAnswer = false;
        u32 frameNo = 0;
        long long nextMs = 0;
        long long playNext = 0;
        u32 streamBytes = 0;
        u32 playQueued = 0;
        struct Held {
            Packet p;
            bool frame;   // takes a place in the playout
        };
        std::deque<Held> heldAcks;
        bool drainWanted = false;
        u32 sent = 0;
        u32 pendingTail = 0;  // bytes of a split frame still to send
        std::vector<u8> tail;
        bool ownSource = false;
        Source source = Source::Pattern;
        u32 toneHz = 1000, tonePhase = 0, pattern = 0;
        std::shared_ptr<std::vector<u8>> wav;
        size_t wavPos = 0;
        bool wavLoop = true;
        bool wavEnded = false;      // a once-only WAV ran out (counted once)
        bool stopped = false;
        StreamTimes times;
        long long ackUs = -1;   // when the last answer to a data command went out
        int rtpFd = -1;
        u32 rtpSrcIp = 0;     // what the socket is bound to
        u16 rtpSrcPort = 0;
        size_t rtpOps = (size_t)-1;   // voice-path operations seen at the last header
        u16 rtpSeq = 0;
        u32 rtpTs = 0;
        u32 played = 0;             // frames played (a split frame once)
        std::vector<u32> extraStats;
    };
    // Per channel, beside the channel (it outlives the connection).
    struct CapState {
        Capture cap;
        std::vector<u8> frame;   // the frame being joined
        u32 frameLeft = 0;       // bytes of it still to come in fragments
        long long base = -1;     // when frame 0 of the play was due
        u32 index = 0;           // frames of the play so far
    };
    void capture_cmd(Chan &ch, u16 id, const Cmd &c);
    void frame_done(Chan &ch, u16 id, CapState &cs, long long at);
    void send_rtp(Chan &ch, u16 id, const std::vector<u8> &frame);
    void close_rtp(Chan &ch);

    void run();
    void handle_packet(const u8 *p, size_t n);
    void handle_cmd(const u8 *addr, const Cmd &c, Packet &reply);
    void queue_packet(Packet &&p, u16 fc);
    void emit(const Packet &p);
    void tick(long long now);
    int wait_ms(long long now) const;   // until the next deadline of tick()
    void wake();                        // the loop looks again at once
    Chan &chan(u16 id);
    std::vector<u8> make_buf(u8 idx, u8 len, u8 cls, u8 type, u16 fc, const std::vector<u8> &body) const;
    void fill_addr(u8 *addr, u16 chnl, u16 kind) const;
    std::vector<u8> voice_bytes(u32 n);
    // n bytes of the channel's own source; false when a WAV played once ended.
    bool chan_voice(Chan &ch, u32 n, std::vector<u8> &out);
    long long now_ms() const;
    long long now_us() const;
    void phy_access(const Cmd &c, std::vector<u8> &body, bool &answer);
    void fit_answer(u16 fc, std::vector<u8> &body) const;

    mutable std::mutex mu_;
    mutable std::condition_variable logCv_;
    std::thread th_;
    std::atomic<int> listen_{-1};
    std::atomic<int> client_{-1};
    int wake_[2] = {-1, -1};
    std::atomic<bool> run_{false};
    std::string path_;
    std::atomic<u32> targets_{0};

    std::string spuVersion_ = "SPU_3_1_7";
    std::string verMsp_ = "MSP_2_4_1", verSpu_ = "SPU_3_1_7", verT38_ = "T38_1_0_2";
    std::map<u16, u16> status_;
    std::map<u16, u8> answerLen_;
    bool withholdDrain_ = false;
    bool withholdAcks_ = false;
    struct NextSource {
        bool set = false;
        Source src = Source::Pattern;
        u32 hz = 1000;
        std::shared_ptr<std::vector<u8>> wav;
        bool loop = true;
    } nextSource_;
    std::map<u16, CapState> caps_;
    u16 lastPlayed_ = 0xFFFF;
    std::vector<u32> nifStats_;
    std::map<u16, std::vector<u32>> voiceStats_;
    std::vector<FaultRule> faults_;
    bool silent_ = false;
    std::vector<Cmd> log_;
    u32 msgNo_ = 0;
    std::map<u16, Chan> chans_;
    u8 devMac_[6] = {0x00, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    u8 hostMac_[6] = {};
    u8 ifindex_[4] = {};
    struct Timed {
        long long at;
        Packet p;
    };
    std::vector<Timed> later_;
    Phy phys_[32];
    Source source_ = Source::Pattern;
    u32 toneHz_ = 1000;
    std::vector<u8> wav_;
    u32 wavPos_ = 0;
    std::atomic<u32> wavEnds_ {0};
    u32 tonePhase_ = 0;
    u32 playoutDepth_ = 3;
    friend class Periph;
    std::unique_ptr<Periph> periph_;
    friend class ConnState;
    std::unique_ptr<ConnState> conns_;
};

} // namespace simdsp
