#!/usr/bin/python3
"""Makes the user guide's HTML from its Markdown source: one file with its
pictures built in, so it opens from any folder a package puts it in. The
measured figures (the release times, the measurement picture) come from
`ostrid-render --measure` run by the build, so they cannot drift from the
plug-in.

    user-guide.py SOURCE.md OUT.html VERSION SITE CHANGELOG MEASUREMENT.png
      (CHANGELOG: the changelog's file name beside the guide in the package;
       MEASUREMENT.png with its MEASUREMENT.json beside it)
"""
import base64
import html
import json
import pathlib
import re
import sys

import markdown

STYLE = """
body { font-family: "DejaVu Sans", Verdana, sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em;
       line-height: 1.5; color: #1c1c1c; background: #fbfbf8; }
h1, h2 { font-weight: 600; } h2 { border-bottom: 1px solid #ccc; padding-bottom: .2em; margin-top: 2em; }
img { display: block; max-width: 100%; height: auto; margin: 1em auto; }
table { border-collapse: collapse; margin: .8em 0; } th, td { border: 1px solid #bbb; padding: .25em .6em; text-align: left; vertical-align: top; }
th { white-space: nowrap; }
code, pre { font-family: "DejaVu Sans Mono", monospace; background: #eeeee8; }
pre { padding: .6em; white-space: pre-wrap; overflow-wrap: anywhere; } code { padding: 0 .2em; }
td code { overflow-wrap: anywhere; }
"""


def inline_pictures(body, folder, made):
    def data_uri(match):
        name = html.unescape(match.group(1))
        picture = made.get(name, folder / name)
        encoded = base64.b64encode(picture.read_bytes()).decode("ascii")
        return 'src="data:image/png;base64,%s"' % encoded
    return re.sub(r'src="([^":]+\.png)"', data_uri, body)


def main():
    source, out, version, site, changelog, measurement = sys.argv[1:7]
    source = pathlib.Path(source)
    measurement = pathlib.Path(measurement)
    measured = json.loads(measurement.with_suffix(".json").read_text(encoding="utf-8"))
    text = source.read_text(encoding="utf-8")
    text = text.replace("@VERSION@", version).replace("@SITE@", site).replace("@CHANGELOG@", changelog)
    releases = measured["timeResponse"]
    if len(releases) != 4:
        sys.exit("user-guide.py: the measurement has %d release settings, not 4" % len(releases))
    for k, release in enumerate(releases):
        text = text.replace("@RECOVERY%d@" % (k + 1), "%.2f" % release["recoverySeconds"])
    left = re.findall(r"@[A-Z]+@", text)
    if left:
        sys.exit("user-guide.py: unknown placeholders " + " ".join(sorted(set(left))))
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "sane_lists", "toc"], output_format="html")
    body = inline_pictures(body, source.parent, {"measurement.png": measurement})
    page = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            '<title>OSTRID %s user guide</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n'
            % (html.escape(version), STYLE, body))
    pathlib.Path(out).write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
