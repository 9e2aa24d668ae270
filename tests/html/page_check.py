#!/usr/bin/python3
"""Reads a page that `mirador --format html` wrote, strictly.

check(text) parses it with Python's html.parser and fails on a stray or
unclosed tag, a script, a reference to anything outside the page (a src,
an href, a url() or an @import), a path whose outline is not a well-formed
series of M, H, V and Z commands, or bytes that are no UTF-8. It returns
what the page holds: its charts, each with its bands (colour, title, the
pieces of its outline) and its columns (the step's times and the busy of
each band that had some).
"""
import html.parser
import re

VOID = {"meta", "br", "hr", "img", "input", "link", "line", "rect", "path", "text-anchor"}
# Elements that may close themselves in SVG.
SELF_CLOSING = {"line", "rect", "path", "circle"}
PATH = re.compile(r"^(M-?\d+(\.\d+)? -?\d+(\.\d+)?([HV]-?\d+(\.\d+)?)*Z)+$")


class PageFault(Exception):
    pass


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.charts = []
        self.title = None
        self.text_in = None  # the element whose text is being gathered
        self.texts = []
        self.rows = []  # each table row's cells, as text
        self.body_text = []

    def handle_starttag(self, tag, attrs):
        self._start(tag, dict(attrs), closes=False)

    def handle_startendtag(self, tag, attrs):
        if tag not in SELF_CLOSING and tag != "meta":
            raise PageFault(f"<{tag}/> closes itself")
        self._start(tag, dict(attrs), closes=True)

    def _start(self, tag, attrs, closes):
        if tag == "script":
            raise PageFault("the page holds a script")
        for name, value in attrs.items():
            if name in ("src", "href", "xlink:href") or name.startswith("on"):
                raise PageFault(f"<{tag}> has {name}=")
            if value and "url(" in value:
                raise PageFault(f"<{tag}> refers to a url")
        if tag == "svg":
            self.charts.append({"id": attrs.get("id"), "bands": [], "columns": []})
        if tag == "path" and self.charts:
            d = attrs.get("d", "")
            if not PATH.match(d):
                raise PageFault(f"a path's outline is not well formed: {d[:80]!r}")
            self.charts[-1]["bands"].append(
                {"band": int(attrs["data-band"]), "fill": attrs.get("fill"),
                 "pieces": d.count("M"), "d": d, "title": None})
        if tag == "rect" and self.charts:
            self.charts[-1]["columns"].append(
                {"x": float(attrs["x"]), "width": float(attrs["width"]), "title": None})
        if tag == "meta" or closes:
            return
        self.open.append(tag)
        if tag == "title":
            self.text_in = tag
            self.texts = []
        if tag == "tr":
            self.rows.append([])
        if tag == "td":
            self.rows[-1].append("")

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            raise PageFault(f"</{tag}> closes {self.open[-1] if self.open else 'nothing'}")
        self.open.pop()
        if tag == "title":
            text = "".join(self.texts)
            self.text_in = None
            parent = self.open[-1] if self.open else None
            if parent == "head":
                self.title = text
            elif parent == "path":
                self.charts[-1]["bands"][-1]["title"] = text
            elif parent == "rect":
                self.charts[-1]["columns"][-1]["title"] = text

    def handle_data(self, data):
        if self.open and self.open[-1] == "td":
            self.rows[-1][-1] += data
        if self.text_in:
            self.texts.append(data)
        else:
            self.body_text.append(data)

    def handle_decl(self, decl):
        if decl.lower() != "doctype html":
            raise PageFault(f"<!{decl}>")


def check(raw):
    """raw: the page's bytes."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise PageFault(f"the page is not UTF-8: {error}")
    if not text.startswith("<!DOCTYPE html>\n"):
        raise PageFault("the page does not begin with its doctype")
    lowered = text.lower()
    for outside in ("@import", "<link", "<script", "http://", "https://"):
        if outside in lowered.replace('xmlns="http://www.w3.org/2000/svg"', ""):
            raise PageFault(f"the page refers outside itself: {outside}")
    page = Page()
    page.feed(text)
    page.close()
    if page.open:
        raise PageFault(f"unclosed at the end: {page.open}")
    for chart in page.charts:
        for column in chart["columns"]:
            lines = column["title"].split("\n")
            span = lines[0].split(" to ")
            column["start"], column["end"] = span[0], span[1]
            column["busy"] = {}
            for line in lines[1:]:
                who, _, value = line.rpartition(": ")
                column["busy"][who] = value
    page.text = "".join(page.body_text)
    return page
