#!/usr/bin/python3
"""Makes the user guide's HTML from its Markdown source: one file with its
pictures built in, so it opens from any folder a package puts it in.

    user-guide.py SOURCE.md OUT.html VERSION SITE
"""
import base64
import html
import pathlib
import re
import sys

import markdown

STYLE = """
body { font-family: "DejaVu Sans", Verdana, sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em;
       line-height: 1.5; color: #1c1c1c; background: #fbfbf8; }
h1, h2 { font-weight: 600; } h2 { border-bottom: 1px solid #ccc; padding-bottom: .2em; margin-top: 2em; }
img { display: block; max-width: 100%; height: auto; margin: 1em auto; }
table { border-collapse: collapse; margin: .8em 0; } th, td { border: 1px solid #bbb; padding: .25em .6em; text-align: left; }
code, pre { font-family: "DejaVu Sans Mono", monospace; background: #eeeee8; }
pre { padding: .6em; overflow-x: auto; } code { padding: 0 .2em; }
"""


def inline_pictures(body, folder):
    def data_uri(match):
        picture = folder / html.unescape(match.group(1))
        encoded = base64.b64encode(picture.read_bytes()).decode("ascii")
        return 'src="data:image/png;base64,%s"' % encoded
    return re.sub(r'src="([^":]+\.png)"', data_uri, body)


def main():
    source, out, version, site = sys.argv[1:5]
    source = pathlib.Path(source)
    text = source.read_text(encoding="utf-8")
    text = text.replace("@VERSION@", version).replace("@SITE@", site)
    left = re.findall(r"@[A-Z]+@", text)
    if left:
        sys.exit("user-guide.py: unknown placeholders " + " ".join(sorted(set(left))))
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "sane_lists"], output_format="html")
    body = inline_pictures(body, source.parent)
    page = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            '<title>OSTRID %s user guide</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n'
            % (html.escape(version), STYLE, body))
    pathlib.Path(out).write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
