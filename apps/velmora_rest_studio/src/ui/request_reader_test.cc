#include "ui/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace velmora::ui {
namespace {

// Hands `bytes` to the receiver as one read (or as several when the free space is smaller).
Progress feed(Receiver& receiver, std::string_view bytes) {
  Progress progress = Progress::need_more;
  while (!bytes.empty()) {
    std::span<char> space = read_space(receiver);
    std::size_t count = std::min(space.size(), bytes.size());
    std::memcpy(space.data(), bytes.data(), count);
    bytes.remove_prefix(count);
    progress = commit_read(receiver, count);
    if (progress != Progress::need_more) break;
  }
  return progress;
}

TEST(DashboardRequestReader, ContentLengthLines) {
  struct Case {
    std::string header_lines;
    std::size_t declared;
  };
  const Case cases[] = {
      {"Content-Length: 5", 5},
      {"content-length:5", 5},
      {"CONTENT-LENGTH: 5", 5},
      {"cOnTeNt-LeNgTh:\t5\t", 5},
      {"Content-Length: +5", 5},
      {"Content-Length:   5   ", 5},
      {"Content-Length: \u00a05\u3000", 5},  // Unicode white space around the digits
      {"Content-Length: 007", 7},
      {"Content-Length: 5:9", 5},  // the value ends at the next colon
      {"Content-Length : 5", 0},   // a space before the colon: not a length line
      {" Content-Length: 5", 0},
      {"X-Content-Length: 5", 0},
      {"Content-Length: -5", 0},
      {"Content-Length: 5x", 0},
      {"Content-Length: ", 0},
      {"Content-Length:", 0},
      {"Content-Length: ++5", 0},
      {"Content-Length: +", 0},
      {"Content-Length: 5 5", 0},
      {"Content-Length: 0x10", 0},
      {"Content-Length: \uff15", 0},                // a full-width digit is no digit here
      {"Content-Length: 18446744073709551616", 0},  // overflow
      {"Content-Length: 10\r\nContent-Length: abc", 0},
      {"Content-Length: abc\r\nContent-Length: 10", 10},
      {"Content-Length: 3\r\nX-Other: 1\r\ncontent-length: 4", 4},
      {"Content-Length: 5\nHost: x", 5},  // a bare line feed ends a line too
  };
  for (const auto& c : cases) {
    std::string head = "POST /api/import HTTP/1.1\r\n" + c.header_lines;
    EXPECT_EQ(declared_length(head), c.declared) << c.header_lines;
  }
  EXPECT_EQ(declared_length("Content-Length: 5"), 5u) << "the request line itself is a line too";
  EXPECT_EQ(declared_length(""), 0u);
}

TEST(DashboardRequestReader, EverySplitOfAMessageGivesTheSameRequest) {
  const std::string message =
      "POST /api/import HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{\"a\":\"b\"} ";
  for (std::size_t first = 0; first <= message.size(); ++first) {
    for (std::size_t second = first; second <= message.size(); second += 7) {
      Receiver receiver;
      Progress progress = Progress::need_more;
      for (auto [from, to] : {std::pair{std::size_t{0}, first}, {first, second}, {second, message.size()}}) {
        if (from == to) continue;
        ASSERT_EQ(progress, Progress::need_more) << first << "/" << second;
        progress = feed(receiver, std::string_view(message).substr(from, to - from));
      }
      ASSERT_EQ(progress, Progress::complete) << first << "/" << second;
      ReceivedRequest request = received_request(std::move(receiver));
      EXPECT_EQ(request.head.text, "POST /api/import HTTP/1.1\r\nHost: x\r\nContent-Length: 10");
      EXPECT_EQ(request.body, "{\"a\":\"b\"} ");
    }
  }
}

TEST(DashboardRequestReader, BodyIsWhateverArrived) {
  {
    // Further bytes in the same read belong to the body.
    Receiver receiver;
    ASSERT_EQ(feed(receiver, "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}garbage"), Progress::complete);
    EXPECT_EQ(received_request(std::move(receiver)).body, "{}garbage");
  }
  {
    // Without a length line only the bytes that came with the head form the body.
    Receiver receiver;
    ASSERT_EQ(feed(receiver, "POST / HTTP/1.1\r\n\r\n{}"), Progress::complete);
    EXPECT_EQ(received_request(std::move(receiver)).body, "{}");
  }
  {
    // The peer stops after 40 of 100 bytes: the request is what arrived.
    Receiver receiver;
    ASSERT_EQ(feed(receiver, "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'x')),
              Progress::need_more);
    EXPECT_EQ(received_request(std::move(receiver)).body, std::string(40, 'x'));
  }
  {
    Receiver receiver;
    ASSERT_EQ(feed(receiver, "\r\n\r\n"), Progress::complete);
    ReceivedRequest request = received_request(std::move(receiver));
    EXPECT_EQ(request.head.text, "");
    EXPECT_EQ(request.body, "");
  }
  {
    // The head is text; invalid UTF-8 becomes U+FFFD, the body stays raw bytes.
    Receiver receiver;
    ASSERT_EQ(feed(receiver, "GET /\xff HTTP/1.1\r\n\r\n\xff"), Progress::complete);
    ReceivedRequest request = received_request(std::move(receiver));
    EXPECT_EQ(request.head.text, "GET /\uFFFD HTTP/1.1");
    EXPECT_EQ(request.body, "\xff");
  }
}

TEST(DashboardRequestReader, LargeHeadsGrowTheBufferUpToTheBound) {
  auto head_of = [](std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    head.resize(size, 'a');
    return head;
  };
  {
    Receiver receiver;
    ASSERT_EQ(feed(receiver, head_of(200'000) + "\r\n\r\n"), Progress::complete);
    EXPECT_GE(receiver.buffer.size(), 200'004u);
    EXPECT_EQ(received_request(std::move(receiver)).head.text, head_of(200'000));
  }
  {
    Receiver receiver;
    EXPECT_EQ(feed(receiver, head_of(max_head_bytes) + "\r\n\r\n"), Progress::complete);
  }
  {
    Receiver receiver;
    EXPECT_EQ(feed(receiver, head_of(max_head_bytes + 1) + "\r\n\r\n"), Progress::too_large);
    EXPECT_LE(receiver.buffer.size(), max_head_bytes + 4);
  }
  {
    // No blank line at all: refused once the bound is reached, without waiting for more.
    Receiver receiver;
    EXPECT_EQ(feed(receiver, head_of(max_head_bytes + 4)), Progress::too_large);
  }
}

TEST(DashboardRequestReader, DeclaredBodiesAreBoundedAndNotPreallocated) {
  {
    Receiver receiver;
    std::string head =
        "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(max_body_bytes + 1) + "\r\n\r\n";
    EXPECT_EQ(feed(receiver, head), Progress::too_large);
  }
  {
    Receiver receiver;
    std::string head = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(max_body_bytes) + "\r\n\r\n";
    EXPECT_EQ(feed(receiver, head), Progress::need_more);
    EXPECT_EQ(receiver.buffer.size(), initial_receive_bytes);
    // The buffer grows only with what arrives.
    EXPECT_EQ(feed(receiver, std::string(100'000, ' ')), Progress::need_more);
    EXPECT_LT(receiver.buffer.size(), 300'000u);
  }
  {
    // A body bigger than the first buffer is read whole.
    Receiver receiver;
    std::string body(300'000, 'b');
    std::string message = "POST / HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + body;
    EXPECT_EQ(feed(receiver, message), Progress::complete);
    EXPECT_EQ(received_request(std::move(receiver)).body, body);
  }
}

// Line ends, body framing and chunked bodies as nginx reads them.
TEST(DashboardRequestReader, FramingAsNginxReadsIt) {
  struct Case {
    const char* label;
    std::string message;
    Progress progress;
    std::string head = {};  // when complete
    std::string body = {};
  };
  const std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"bare LF line ends", "GET / HTTP/1.1\nHost: x\n\n", Progress::complete, "GET / HTTP/1.1\nHost: x"},
      {"a bare LF before the body", "POST / HTTP/1.1\nContent-Length: 2\n\n{}", Progress::complete,
       "POST / HTTP/1.1\nContent-Length: 2", "{}"},
      {"CR LF then a bare LF", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\n{}", Progress::complete,
       "POST / HTTP/1.1\r\nContent-Length: 2", "{}"},
      {"a bare LF then CR LF", "GET / HTTP/1.1\n\r\n", Progress::complete, "GET / HTTP/1.1"},
      {"a lone CR ends no line", "GET / HTTP/1.1\r\r\r", Progress::need_more},
      {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
       Progress::bad_request},
      {"one length twice", "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: +2\r\n\r\n{}",
       Progress::complete, "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: +2", "{}"},
      {"a length and a transfer coding",
       "POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", Progress::bad_request},
      {"a coding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
       Progress::not_implemented},
      {"chunked after another coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       Progress::not_implemented},
      {"chunked", chunked + "4\r\nWiki\r\n5;name=value\r\npedia\r\n0\r\nX-Trailer: 1\r\n\r\n",
       Progress::complete, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked", "Wikipedia"},
      {"chunked with bare LF, hex sizes and bytes after it",
       "POST / HTTP/1.1\nTransfer-Encoding: Chunked\n\na\n0123456789\n1B\n" + std::string(27, 'z') +
           "\n0\n\nGET / HTTP/1.1",
       Progress::complete, "POST / HTTP/1.1\nTransfer-Encoding: Chunked",
       "0123456789" + std::string(27, 'z')},
      {"chunked, empty", chunked + "000\r\n\r\n", Progress::complete,
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked", ""},
      {"chunked, not yet ended", chunked + "3\r\nabc\r\n0\r\n", Progress::need_more},
      {"chunk size without digits", chunked + ";x\r\n", Progress::bad_request},
      {"chunk size not hex", chunked + "3g\r\nabc\r\n", Progress::bad_request},
      {"chunk data longer than its size", chunked + "3\r\nabcd\r\n0\r\n\r\n", Progress::bad_request},
      {"chunk past the body bound", chunked + "4000001\r\n", Progress::too_large},
      {"chunk size past 64 bits", chunked + "10000000000000000\r\n", Progress::too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Receiver receiver;
    ASSERT_EQ(feed(receiver, c.message), c.progress);
    if (c.progress != Progress::complete) continue;
    ReceivedRequest request = received_request(std::move(receiver));
    EXPECT_EQ(request.head.text, c.head);
    EXPECT_EQ(request.body, c.body);
  }
  // Split anywhere, a head with bare LF line ends and a chunked body give the same request.
  const std::pair<std::string, std::string> split_cases[] = {
      {"POST / HTTP/1.1\nContent-Length: 2\nHost: x\n\r\nab", "ab"},
      {chunked + "5\r\nhello\r\n1;a=b\r\n \r\n5\r\nworld\r\n0\r\nT: x\r\n\r\n", "hello world"},
  };
  for (const auto& [whole, body] : split_cases) {
    for (std::size_t split = 0; split <= whole.size(); ++split) {
      Receiver receiver;
      Progress first = feed(receiver, std::string_view(whole).substr(0, split));
      ASSERT_EQ(first, split == whole.size() ? Progress::complete : Progress::need_more) << split;
      if (split < whole.size())
        ASSERT_EQ(feed(receiver, std::string_view(whole).substr(split)), Progress::complete) << split;
      EXPECT_EQ(received_request(std::move(receiver)).body, body) << split;
    }
  }
}

TEST(DashboardRequestReader, HeaderValues) {
  RequestHead head =
      parse_head("GET / HTTP/1.1\r\nHost: a:1\r\nhost :b\r\nOrigin:  http://x  \r\nX: Host: c");
  EXPECT_EQ(header_values(head, "host"), (std::vector<std::string_view>{"a:1", "b"}));
  EXPECT_EQ(header_values(head, "Origin"), std::vector<std::string_view>{"http://x"});
  EXPECT_TRUE(header_values(parse_head("Host: a"), "host").empty()) << "the request line is no header";
}

}  // namespace
}  // namespace velmora::ui
