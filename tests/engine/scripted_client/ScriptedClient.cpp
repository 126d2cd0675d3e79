// velmora-scripted-client: stands in for the ssh client in the session tests.
// It takes the client's command line (-F<config> -oProtocol=2 -s <alias> sftp)
// and plays a script: SFTP packets on standard output, text on standard error,
// checks of what arrives on standard input, and ways to end or not to end.
//
// The script is $VELMORA_SCRIPTED_DIR/<alias> when that file exists, else the
// file after -F. One command per line; '#' starts a comment line:
//   stderr TEXT        write TEXT (escapes \n \r \t \s \0 \\ \xHH) to stderr
//   env NAME           write "NAME=value\n" or "NAME unset\n" to stderr
//   args               write "[arg]" for every argument, then "\n", to stderr
//   expect-init        read the 9 init bytes; exit 3 when they differ
//   expect-request     read a realpath request for "."; keep its id; exit 4 when
//                      it is anything else
//   packet FIELDS      write one packet: its length, then the fields
//   raw FIELDS         write the fields as they are
//   close-stdin, close-stdout, sleep MS, ignore-term, hang, exit CODE
//   listen PORT        listen on 127.0.0.1:PORT (0: a free port) until the end,
//                      as a forward of a real client would
//   forward [HOST]     listen for every LocalForward line of the configuration
//                      (to HOST only, when given), as ssh would: on its port, or
//                      on a free one for port 0, which is then reported
//                      ("<port>:<host>:<hostport>")
//   report TEXT        send TEXT (escapes as above; "%p" stands for the port of
//                      the last listen) as one message to the report socket
//                      named in the configuration, then write
//                      "report reply N\n" (N: the count received, -1: none) to stderr
//   config KEYWORD     write every configuration line that starts with KEYWORD to
//                      stderr, ending in "\n"
//   serve-realpath     answer realpath requests for "." with the name "/" until
//                      the input ends, then exit 0
//   flood BYTES WIDTH  write BYTES bytes to stderr as lines of WIDTH characters
//                      ("<9-digit line number> ....\n"); WIDTH 0: digits
//                      without any line end
//   orphan FIELDS      leave a child behind that holds the streams: once this
//                      process has ended it writes the packet of FIELDS, then
//                      "orphan answered\n" to stderr, and reads its input to
//                      the end
// Fields: u8:N u32:N u64:N, id and id+N (the kept id), str:TEXT (a string),
// idstr:PREFIX (a string of PREFIX and the id in decimal), strfill:N (a string
// of N 'a'), fill:N (N bytes 'a' without a length).
// After the last command it reads its input until end-of-file and exits 0.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

uint32_t g_nId = 0;
uint16_t g_nListenPort = 0;

// Binds and listens; the socket stays open for the life of the process.
void Listen(uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen");
    g_nListenPort = ntohs(addr.sin_port);
}

std::string WithListenPort(std::string strText)
{
    for (size_t nAt; (nAt = strText.find("%p")) != std::string::npos;)
        strText.replace(nAt, 2, std::to_string(g_nListenPort));
    return strText;
}

std::string Unescape(const std::string &strText)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] != '\\' || i + 1 == strText.size()) {
            strOut += strText[i];
            continue;
        }
        const char c = strText[++i];
        switch (c) {
        case 'n':
            strOut += '\n';
            break;
        case 'r':
            strOut += '\r';
            break;
        case 't':
            strOut += '\t';
            break;
        case 's':
            strOut += ' ';
            break;
        case '0':
            strOut += '\0';
            break;
        case 'x':
            strOut += static_cast<char>(std::stoi(strText.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        default:
            strOut += c;
            break;
        }
    }
    return strOut;
}

void AddInt(std::string &strOut, uint64_t v, int nBytes)
{
    for (int i = nBytes - 1; i >= 0; --i)
        strOut += static_cast<char>((v >> (8 * i)) & 0xff);
}

void AddString(std::string &strOut, const std::string &str)
{
    AddInt(strOut, str.size(), 4);
    strOut += str;
}

std::string Fields(std::istringstream &in)
{
    std::string strOut, strField;
    while (in >> strField) {
        const size_t nColon = strField.find(':');
        const std::string strKind = strField.substr(0, nColon);
        const std::string strArg = nColon == std::string::npos ? "" : strField.substr(nColon + 1);
        if (strKind == "u8")
            AddInt(strOut, std::stoull(strArg, nullptr, 0), 1);
        else if (strKind == "u32")
            AddInt(strOut, std::stoull(strArg, nullptr, 0), 4);
        else if (strKind == "u64")
            AddInt(strOut, std::stoull(strArg, nullptr, 0), 8);
        else if (strKind == "id")
            AddInt(strOut, g_nId, 4);
        else if (strKind.rfind("id+", 0) == 0)
            AddInt(strOut, g_nId + std::stoul(strKind.substr(3)), 4);
        else if (strKind == "str")
            AddString(strOut, Unescape(strArg));
        else if (strKind == "idstr")
            AddString(strOut, Unescape(strArg) + std::to_string(g_nId));
        else if (strKind == "strfill")
            AddString(strOut, std::string(std::stoul(strArg), 'a'));
        else if (strKind == "fill")
            strOut += std::string(std::stoul(strArg), 'a');
        else
            throw std::runtime_error("unknown field " + strField);
    }
    return strOut;
}

void WriteAll(int fd, const std::string &str)
{
    size_t nDone = 0;
    while (nDone < str.size()) {
        const ssize_t n = ::write(fd, str.data() + nDone, str.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::exit(5);
        nDone += static_cast<size_t>(n);
    }
}

bool ReadAll(void *p, size_t nLen)
{
    size_t nDone = 0;
    while (nDone < nLen) {
        const ssize_t n = ::read(0, static_cast<char *>(p) + nDone, nLen - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

void ExpectRequest()
{
    unsigned char header[4];
    if (!ReadAll(header, 4))
        std::exit(4);
    const uint32_t nLen =
        static_cast<uint32_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
    std::vector<unsigned char> body(nLen);
    static const unsigned char kTail[] = {0, 0, 0, 1, '.'};
    if (nLen != 10 || !ReadAll(body.data(), nLen) || body[0] != 16 ||
        std::memcmp(body.data() + 5, kTail, sizeof kTail) != 0)
        std::exit(4);
    g_nId = static_cast<uint32_t>(body[1]) << 24 | body[2] << 16 | body[3] << 8 | body[4];
}

std::string ConfigPath(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-F", 2) == 0)
            return argv[i] + 2;
    }
    return {};
}

// The configuration's lines without their line ends.
std::vector<std::string> ConfigLines(int argc, char **argv)
{
    std::ifstream config(ConfigPath(argc, argv));
    std::vector<std::string> lines;
    for (std::string strLine; std::getline(config, strLine);) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        lines.push_back(strLine);
    }
    return lines;
}

void Report(const std::string &strText, int argc, char **argv)
{
    static const std::string kKeyword = "TxLocalForwardPortOnPipeName ";
    std::string strSocket;
    for (const std::string &strLine : ConfigLines(argc, argv)) {
        if (strLine.rfind(kKeyword, 0) == 0)
            strSocket = strLine.substr(kKeyword.size());
    }
    long nReply = -1;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, strSocket.c_str(), sizeof addr.sun_path - 1);
    unsigned char reply[4];
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::send(fd, strText.data(), strText.size(), MSG_NOSIGNAL) >= 0 &&
        ::recv(fd, reply, sizeof reply, 0) == 4)
        nReply = long(reply[0]) | long(reply[1]) << 8 | long(reply[2]) << 16 | long(reply[3]) << 24;
    if (fd >= 0)
        ::close(fd);
    WriteAll(2, "report reply " + std::to_string(nReply) + "\n");
}

void ListenForwards(const std::string &strOnlyTo, int argc, char **argv)
{
    static const std::string kKeyword = "LocalForward ";
    for (const std::string &strLine : ConfigLines(argc, argv)) {
        if (strLine.rfind(kKeyword, 0) != 0)
            continue;
        std::istringstream words(strLine.substr(kKeyword.size()));
        std::string strListen;
        std::string strTarget;
        words >> strListen >> strTarget;
        if (!strOnlyTo.empty() && strTarget.rfind(strOnlyTo + ':', 0) != 0)
            continue;
        const unsigned long nPort = std::stoul(strListen.substr(strListen.rfind(':') + 1));
        Listen(static_cast<uint16_t>(nPort));
        if (nPort == 0)
            Report(std::to_string(g_nListenPort) + ':' + strTarget, argc, argv);
    }
}

void ServeRealPath()
{
    for (;;) {
        unsigned char header[4];
        if (!ReadAll(header, 4))
            std::exit(0);
        const uint32_t nLen =
            static_cast<uint32_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
        std::vector<unsigned char> body(nLen);
        if (nLen < 5 || !ReadAll(body.data(), nLen) || body[0] != 16)
            std::exit(4);
        g_nId = static_cast<uint32_t>(body[1]) << 24 | body[2] << 16 | body[3] << 8 | body[4];
        std::string strBody;
        AddInt(strBody, 104, 1);
        AddInt(strBody, g_nId, 4);
        AddInt(strBody, 1, 4);
        AddString(strBody, "/");
        AddString(strBody, "/");
        AddInt(strBody, 0, 4);
        std::string strPacket;
        AddInt(strPacket, strBody.size(), 4);
        WriteAll(1, strPacket + strBody);
    }
}

void Flood(unsigned long long nBytes, unsigned long nWidth)
{
    std::string strChunk;
    unsigned long long nLine = 0;
    unsigned long long nDone = 0;
    while (nDone < nBytes) {
        strChunk.clear();
        while (strChunk.size() < 65536 && nDone + strChunk.size() < nBytes) {
            if (nWidth == 0) {
                strChunk += static_cast<char>('0' + (nDone + strChunk.size()) % 10);
                continue;
            }
            char szNumber[16];
            std::snprintf(szNumber, sizeof szNumber, "%09llu ", nLine++);
            std::string strLine = szNumber;
            strLine.resize(nWidth - 1, '.');
            strChunk += strLine + '\n';
        }
        strChunk.resize(
            static_cast<size_t>(std::min<unsigned long long>(strChunk.size(), nBytes - nDone)));
        WriteAll(2, strChunk);
        nDone += strChunk.size();
    }
}

std::string ScriptPath(int argc, char **argv)
{
    std::string strConfig, strAlias;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-F", 2) == 0)
            strConfig = argv[i] + 2;
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            strAlias = argv[i + 1];
    }
    if (const char *pszDir = std::getenv("VELMORA_SCRIPTED_DIR")) {
        const std::string strPath = std::string(pszDir) + '/' + strAlias;
        if (::access(strPath.c_str(), R_OK) == 0)
            return strPath;
    }
    return strConfig;
}

void Run(const std::string &strLine, int argc, char **argv)
{
    std::istringstream in(strLine);
    std::string strCommand;
    in >> strCommand;
    if (strCommand == "stderr") {
        WriteAll(2, Unescape(strLine.size() > 7 ? strLine.substr(7) : ""));
    } else if (strCommand == "env") {
        std::string strName;
        in >> strName;
        const char *pszValue = std::getenv(strName.c_str());
        WriteAll(2, pszValue ? strName + '=' + pszValue + '\n' : strName + " unset\n");
    } else if (strCommand == "args") {
        std::string strOut;
        for (int i = 1; i < argc; ++i)
            strOut += std::string("[") + argv[i] + ']';
        WriteAll(2, strOut + '\n');
    } else if (strCommand == "expect-init") {
        static const unsigned char kInit[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
        unsigned char got[sizeof kInit];
        if (!ReadAll(got, sizeof got) || std::memcmp(got, kInit, sizeof kInit) != 0)
            std::exit(3);
    } else if (strCommand == "expect-request") {
        ExpectRequest();
    } else if (strCommand == "packet") {
        const std::string strBody = Fields(in);
        std::string strPacket;
        AddInt(strPacket, strBody.size(), 4);
        WriteAll(1, strPacket + strBody);
    } else if (strCommand == "raw") {
        WriteAll(1, Fields(in));
    } else if (strCommand == "close-stdin") {
        ::close(0);
    } else if (strCommand == "close-stdout") {
        ::close(1);
    } else if (strCommand == "sleep") {
        int nMs = 0;
        in >> nMs;
        ::usleep(static_cast<useconds_t>(nMs) * 1000);
    } else if (strCommand == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
    } else if (strCommand == "hang") {
        for (;;)
            ::pause();
    } else if (strCommand == "forward") {
        std::string strOnlyTo;
        in >> strOnlyTo;
        ListenForwards(strOnlyTo, argc, argv);
    } else if (strCommand == "listen") {
        unsigned nPort = 0;
        in >> nPort;
        Listen(static_cast<uint16_t>(nPort));
    } else if (strCommand == "report") {
        std::string strText;
        in >> strText;
        Report(Unescape(WithListenPort(strText)), argc, argv);
    } else if (strCommand == "config") {
        std::string strKeyword;
        in >> strKeyword;
        for (const std::string &strConfigLine : ConfigLines(argc, argv)) {
            if (strConfigLine.rfind(strKeyword, 0) == 0)
                WriteAll(2, strConfigLine + "\n");
        }
    } else if (strCommand == "flood") {
        unsigned long long nBytes = 0;
        unsigned long nWidth = 0;
        in >> nBytes >> nWidth;
        if (nWidth > 0 && nWidth < 11)
            throw std::runtime_error("flood lines need at least 11 characters");
        Flood(nBytes, nWidth);
    } else if (strCommand == "orphan") {
        const std::string strBody = Fields(in);
        const pid_t pidParent = ::getpid();
        if (::fork() == 0) {
            while (::getppid() == pidParent)
                ::usleep(10000);
            std::string strPacket;
            AddInt(strPacket, strBody.size(), 4);
            WriteAll(1, strPacket + strBody);
            WriteAll(2, "orphan answered\n");
            for (char c;;) {
                const ssize_t n = ::read(0, &c, 1);
                if (n <= 0 && !(n < 0 && errno == EINTR))
                    std::_Exit(0);
            }
        }
    } else if (strCommand == "serve-realpath") {
        ServeRealPath();
    } else if (strCommand == "exit") {
        int nCode = 0;
        in >> nCode;
        std::_Exit(nCode);
    } else if (!strCommand.empty() && strCommand[0] != '#') {
        throw std::runtime_error("unknown command " + strCommand);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::ifstream script(ScriptPath(argc, argv));
    if (!script) {
        std::fprintf(stderr, "scripted client: no script\n");
        return 2;
    }
    try {
        for (std::string strLine; std::getline(script, strLine);)
            Run(strLine, argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "scripted client: %s\n", e.what());
        return 2;
    }
    for (char c;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return 0;
    }
}
