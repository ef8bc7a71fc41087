// Test support: site files (format 1) for the fixture sites, as a user would write them.
#ifndef TRAWLER_TESTS_SUPPORT_FIXTURE_SITE_FILES_H_
#define TRAWLER_TESTS_SUPPORT_FIXTURE_SITE_FILES_H_

namespace trawler::test {

// Site 1 after its move (tools/fixture_sites.py, site 5): the new host's row layout, with
// the old host first.
inline constexpr char kMendedSite1[] =
    "format = 1\n"
    "id = 1\n"
    "name = '搜索引擎1'\n"
    "hosts = ['engine1.example', 'new.engine1.example']\n"
    "request = 'one-page'\n"
    "search = '/search/{keyword}/currentPage/{page}'\n"
    "pattern = '<li class=\"hit\"><h3><a href=\"(.*?)\">(.*?)</a></h3><em class=\"size\">(.*?)"
    "</em> <em class=\"date\">(.*?)</em></li>'\n"
    "columns = { name = 2, size = 3, date = 4, link = 1 }\n"
    "detail = 'link-is-url'\n"
    "detail_between = ['readonly>', '</textarea>']\n";

// A fourth site in site 2's shape.
inline constexpr char kFourthSite[] =
    "format = 1\n"
    "id = 4\n"
    "name = '搜索引擎4'\n"
    "hosts = ['engine4.example']\n"
    "request = 'one-page'\n"
    "search = '/search/{keyword}/{page}'\n"
    "pattern = '<tr><td class=\"name\">(.*?)</td><td class=\"size\">(.*?)</td><td "
    "class=\"date\">(.*?)</td><td class=\"action\"><a href=\"(.*?)\" title=\".*?\"'\n"
    "columns = { name = 1, size = 2, date = 3, link = 4 }\n"
    "detail = 'link-after-host'\n"
    "detail_between = ['this.select()\">', '</textarea>']\n";

}  // namespace trawler::test

#endif  // TRAWLER_TESTS_SUPPORT_FIXTURE_SITE_FILES_H_
