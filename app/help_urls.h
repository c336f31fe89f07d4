// Addresses of the pages the help menu and the error report open. The hosts are
// settings: "WEB_HOST" (the maker's site, default "https://www.varnellabs.com") and
// "GALLERY_HOST" (default "https://gallery.varnellabs.com"). A value that is not an
// http or https address with a host falls back to the default, so a setting can never
// turn a help click into opening a local file or another kind of link.
#pragma once

#include <QString>
#include <QUrl>

QString vlWebHost();
QString vlGalleryHost();
// The page at path on the maker's site or the gallery host; path is taken as a path
// (percent-encoded where needed), never as a query or another host.
QUrl vlWebPage(const QString& path);
QUrl vlGalleryPage(const QString& path);
// Base address of the members' pages that a preset's author id is appended to: the
// setting "MEMBER_PAGE_BASE" (default "https://www.varnellabs.com/members/"), an http or
// https address with a host and no query; it always ends with "/".
QString vlMemberPageBase();
// The pages the last first-run slide opens: settings "FIRST_RUN_BLOG_PAGE" (default the
// product's page on the maker's blog) and "FIRST_RUN_VIDEOS_PAGE" (default a search for
// the product on the maker's video channel), each an http or https address with a host.
QUrl vlFirstRunBlogPage();
QUrl vlFirstRunVideosPage();
// The user's guide as a file address (spaces and other characters encoded): the one that
// ships with the application (vlUserGuideFile), else where the installer puts it.
QUrl vlUserGuideUrl();
