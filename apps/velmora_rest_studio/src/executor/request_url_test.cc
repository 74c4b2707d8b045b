#include "executor/request_url.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::executor {
namespace {

TEST(RequestUrl, PasswordsAreMaskedForShowing) {
  struct Case {
    std::string url;
    std::string shown;
  };
  const Case cases[] = {
      {"http://user:secret@example.com/a", "http://user:***@example.com/a"},
      {"https://user:p%40ss:w@h:8080/x?y=1", "https://user:***@h:8080/x?y=1"},
      {"http://user:secret@h", "http://user:***@h"},
      {"user:secret@h/path", "user:***@h/path"},
      {"http://a:b@c:d@h/", "http://a:***@h/"},
      {"http://user@h/", "http://user@h/"},
      {"http://user:@h/", "http://user:@h/"},
      {"http://h/path?to=a:b@c", "http://h/path?to=a:b@c"},
      {"http://h:8080/", "http://h:8080/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(with_password_masked(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace velmora::executor
