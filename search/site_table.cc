#include "search/site_table.h"

#include <vector>

#include "text/code_page.h"

namespace trawler {
namespace {

// Patterns and captions are written in UTF-8 here and used as GBK, so they are converted
// once, on first use.
std::vector<SiteDefinition> BuildTable() {
  return {
      {
          .siteId = 1,
          .comboCaption = Utf8ToGbk("搜索引擎1"),
          .host = TRAWLER_SITE1_HOST,
          .shape = RequestShape::kOnePage,
          .method = HttpMethod::kGet,
          .searchPrefix = "/search/",
          .searchMiddle = "/currentPage/",
          .searchSuffix = "",
          .keyPagePath = "",
          .keyLeftMarker = "",
          .keyRightMarker = "",
          .bodyPrefix = "",
          // It begins with one space.
          .pattern = Utf8ToGbk(
              R"re( title="(.*?)" target=".*?<td class="files-size">(.*?)</td> <td class="convert-date">(.*?)</td> <td class="action"><a href="(.*?)" class="btn" title=".*?")re"),
          .columnGroups = {1, 2, 3, 4},
          .detailRule = DetailRule::kLinkIsUrl,
          .detailLeftMarker = "readonly>",
          .detailRightMarker = "</textarea>",
          .noHitsMarker = Utf8ToGbk("没有找到相关结果"),
      },
      {
          .siteId = 2,
          .comboCaption = Utf8ToGbk("搜索引擎2"),
          .host = TRAWLER_SITE2_HOST,
          .shape = RequestShape::kOnePage,
          .method = HttpMethod::kGet,
          .searchPrefix = "/search/",
          .searchMiddle = "/",
          .searchSuffix = "",
          .keyPagePath = "",
          .keyLeftMarker = "",
          .keyRightMarker = "",
          .bodyPrefix = "",
          .pattern = Utf8ToGbk(
              R"re(<tr><td class="name">(.*?)</td><td class="size">(.*?)</td><td class="date">(.*?)</td><td class="action"><a href="(.*?)" title=".*?")re"),
          .columnGroups = {1, 2, 3, 4},
          .detailRule = DetailRule::kLinkAfterHost,
          .detailLeftMarker = R"re(this.select()">)re",
          .detailRightMarker = "</textarea>",
          .noHitsMarker = Utf8ToGbk("没有找到相关结果"),
      },
      {
          .siteId = 3,
          .comboCaption = Utf8ToGbk("搜索引擎3"),
          .host = TRAWLER_SITE3_HOST,
          .shape = RequestShape::kKeyThenResults,
          .method = HttpMethod::kPost,
          .searchPrefix = "/search/",
          .searchMiddle = "/",
          .searchSuffix = "/0.html",
          .keyPagePath = "/",
          .keyLeftMarker = "/search/",
          .keyRightMarker = "/1/0.html",
          .bodyPrefix = "keyword=",
          // Group 1 is the name, 2 the link, 3 the time of creation, 4 the file size; the
          // columns show name, size, time, link.
          .pattern = Utf8ToGbk(
              R"re(target="_blank">(.*?)</a></dd></dt><dd><span><a href="(.*?)".*?创建时间&nbsp;:&nbsp;<b>(.*?)</b>.*?文件大小&nbsp;:&nbsp;<b>(.*?)</b>)re"),
          .columnGroups = {1, 4, 3, 2},
          .detailRule = DetailRule::kLinkIsAddress,
          .detailLeftMarker = "",
          .detailRightMarker = "",
          .noHitsMarker = Utf8ToGbk("没有找到相关结果"),
      },
  };
}

}  // namespace

std::span<const SiteDefinition> BuiltInSites() {
  static const std::vector<SiteDefinition> table = BuildTable();
  return table;
}

const SiteDefinition* FindSite(int siteId, std::span<const SiteDefinition> sites) {
  for (const SiteDefinition& site : sites) {
    if (site.siteId == siteId) return &site;
  }
  return nullptr;
}

}  // namespace trawler
