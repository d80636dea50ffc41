#pragma once
// The suites run as root, for whom file modes do not bind: a test of a refusal
// (a read-only file, an unwritable folder, a delete that must not happen) runs
// the operation it checks as an unprivileged user, or it proves nothing.
//
//   test::TempDir dir;
//   ... make dir / "a.jpg", then chmod it 0444 and dir 0555 ...
//   test::GiveToNobody(dir.path());        // the user owns the files, as a photographer owns hers
//   const bool saved = test::AsNobody([&] { return item->SaveMetadata(); });
//   EXPECT_FALSE(saved);                   // and check the disk: the file as it was
//
// AsNobody runs the body in a forked child that has dropped to uid and gid
// 65534 ("nobody"), with no supplementary groups and no capabilities, and
// hands back what the body returns: nothing, a trivially copyable value or a
// std::string. Every EXPECT or ASSERT that fails inside the body fails the
// calling test, as does an exception leaving it, a child that dies, or one
// that cannot drop its privileges: such a test fails, it never skips. What
// the body changes in memory stays in the child; check the disk, or return
// what you need. The child is single-threaded: start what needs threads
// inside the body.
//
// ReadOnly names folders (or files) that the child sees through read-only
// bind mounts in a private mount namespace, set up before the drop: writes
// there fail with EROFS whatever the modes say, as on a locked card or a
// read-only volume.
//
// Under a user who is not root the modes bind already; the body then runs in
// the child as that user (GiveToNobody does nothing, and ReadOnly fails the
// test, since only root may mount).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace trovisk::test {

inline constexpr unsigned kNobodyId = 65534;

// Hands the path, and everything below it, to the unprivileged user (links
// themselves, not their targets). A fresh TempDir is mode 0700, so the user
// needs it to reach the files inside.
void GiveToNobody(const std::filesystem::path& Path);

namespace detail {
// Runs Body as nobody; returns the bytes it produced. False in Ran when the
// child failed (already reported as a test failure).
std::string RunAsNobody(const std::function<std::string()>& Body, const std::vector<std::filesystem::path>& ReadOnly,
                        bool& Ran);
}  // namespace detail

template <class F>
auto AsNobody(F&& Body, const std::vector<std::filesystem::path>& ReadOnly = {}) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  bool ran = false;
  if constexpr (std::is_void_v<R>) {
    detail::RunAsNobody(
        [&]() {
          Body();
          return std::string();
        },
        ReadOnly, ran);
  } else if constexpr (std::is_same_v<R, std::string>) {
    std::string out = detail::RunAsNobody([&]() { return std::string(Body()); }, ReadOnly, ran);
    return ran ? out : std::string();
  } else {
    static_assert(std::is_trivially_copyable_v<R> && std::is_default_constructible_v<R>,
                  "AsNobody hands back nothing, a std::string or a trivially copyable value");
    const std::string bytes = detail::RunAsNobody(
        [&]() {
          const R value = Body();
          return std::string(reinterpret_cast<const char*>(&value), sizeof value);
        },
        ReadOnly, ran);
    R value{};
    if (ran && bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
}

}  // namespace trovisk::test
