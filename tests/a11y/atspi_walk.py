"""Walks the store front's accessibility tree through AT-SPI, as a screen reader
does, and starts a purchase by pressing the buy button through its action.

Usage: atspi_walk.py CLIENT_PID CLIENT_LOG
"""
import sys
import time

import pyatspi

CLIENT_PID = int(sys.argv[1])
CLIENT_LOG = sys.argv[2]

# Every interactive control and meaningful picture of the main window: name and role.
EXPECTED = [
    ("手机号码", "entry"),  # Qt reports an editable line as an entry / text role
    ("立即激活", "push button"),
    ("联系客服", "push button"),
    ("我的订单", "push button"),
    ("Veskaro安装助手标志", "image"),
    ("专业软件图标", "image"),
    ("完全无毒图标", "image"),
    ("免费更新图标", "image"),
    ("赠送课程图标", "image"),
    ("远程协助图标", "image"),
    ("永久使用图标", "image"),
]
ROLE_ALIASES = {"entry": {"entry", "text"}, "image": {"image", "icon"}}


def fail(message):
    print("atspi_walk: FAIL:", message)
    sys.exit(1)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = condition()
        except Exception:  # the tree is still being built
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == CLIENT_PID:
            return app
    return None


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def nodes(app):
    return [(n.name, n.getRoleName(), n) for n in walk(app)]


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def log_has(text):
    with open(CLIENT_LOG, encoding="utf-8", errors="replace") as log:
        return text in log.read()


def registry_listing():
    desktop = pyatspi.Registry.getDesktop(0)
    listing = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            listing.append((app.name, app.get_process_id()))
        except Exception as error:  # noqa: BLE001 - only for the message
            listing.append((None, str(error)))
    return listing


try:
    app = wait_for(find_app, 60, "the program in the accessibility registry")
except SystemExit:
    print("registry holds:", registry_listing())
    raise
print("found application", repr(app.name), "pid", CLIENT_PID)

# The catalogue has arrived once the version choice holds a version.
combo = wait_for(lambda: next((n for name, role, n in nodes(app) if role == "combo box" and n.name), None),
                 60, "the version choice")
print("version choice:", repr(combo.name))
labels = [t.name for r in combo.getRelationSet() if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
          for t in (r.getTarget(i) for i in range(r.getNTargets()))]
if "选择版本：" not in labels:
    fail("the version choice is not labelled by 选择版本： (%r)" % labels)

tree = nodes(app)
for name, role in EXPECTED:
    roles = ROLE_ALIASES.get(role, {role})
    match = [n for (nm, rl, n) in tree if nm == name and rl in roles]
    if not match:
        near = [(nm, rl) for (nm, rl, n) in tree if nm == name]
        fail("no %s named %s (same name: %r)" % (role, name, near))
    print("ok:", role, name)

# Every focusable control has a name, and no two share one (the version
# choice's own list entries, inside the combo box, aside).
def inside_combo(node):
    parent = node.parent
    while parent is not None:
        if parent.getRoleName() == "combo box":
            return True
        parent = parent.parent
    return False


focusable = [(nm, rl) for (nm, rl, n) in tree
             if n.getState().contains(pyatspi.STATE_FOCUSABLE) and showing(n) and not inside_combo(n)]
for nm, rl in focusable:
    if not nm or not nm.strip():
        fail("a focusable %s has no name" % rl)
names = [nm for nm, rl in focusable]
if len(set(names)) != len(names):
    fail("names used twice: %r" % names)
print("focusable controls:", focusable)

# Type the number through the text interface and press the buy button through its action.
entry = next(n for (nm, rl, n) in tree if nm == "手机号码")
entry.queryEditableText().setTextContents("13800138000")
buy = next(n for (nm, rl, n) in tree if nm == "立即激活" and rl == "push button")
action = buy.queryAction()
actions = [action.getName(i) for i in range(action.nActions)]
press = next((i for i, a in enumerate(actions) if a in ("press", "Press", "click")), None)
if press is None:
    fail("the buy button offers no press action: %r" % actions)
action.doAction(press)

# The shop got the order and answered: the client logs the order number, and the
# payment page with its payment button appears in the tree.
wait_for(lambda: log_has("[WX FIRST] order_no ="), 30, "the shop's answer to /order/wxchat_url/")
print("order created")
alipay = wait_for(lambda: next((n for (nm, rl, n) in nodes(app) if nm == "支付宝支付" and showing(n)), None),
                  30, "the payment page")
qr = wait_for(lambda: next((n for (nm, rl, n) in nodes(app) if nm.startswith("付款二维码，应付")), None),
              10, "the named QR code")
print("payment page:", alipay.getRoleName(), repr(alipay.name), "/", qr.getRoleName(), repr(qr.name))
print("atspi_walk: PASS")
