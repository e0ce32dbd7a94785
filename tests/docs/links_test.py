#!/usr/bin/env python3
"""Every link of the user's guide and the reference pages leads somewhere: a relative link names a
file of the source tree, and a link to a heading (`#...`) names a heading of that page, as the
page's renderer makes its anchors (lower case, punctuation dropped, blanks turned into hyphens, a
repeated heading numbered -1, -2, ...). Pages are moved and headings renamed; a link left behind
would lead a reader nowhere.
    links_test.py PAGE..."""
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def anchors(path):
    found, seen = set(), {}
    with open(path, encoding="utf-8") as stream:
        text = FENCE.sub("", stream.read())
    for line in text.splitlines():
        heading = re.match(r"#+\s+(.*)", line)
        if not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower()).replace(" ", "-")
        found.add(slug if slug not in seen else f"{slug}-{seen[slug]}")
        seen[slug] = seen.get(slug, 0) + 1
    return found


def broken_links(page):
    with open(page, encoding="utf-8") as stream:
        text = FENCE.sub("", stream.read())
    text = re.sub(r"`[^`\n]*`", "", text)  # code spans are no links
    for link in LINK.findall(text):
        if re.match(r"[a-z]+:", link):
            continue
        path, _, anchor = link.partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(target):
            yield f"{page}: {link}: no such file"
        elif anchor and target.endswith(".md") and anchor not in anchors(target):
            yield f"{page}: {link}: no such heading in {target}"


def main(pages):
    faults = [fault for page in pages for fault in broken_links(page)]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
