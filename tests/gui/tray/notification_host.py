#!/usr/bin/python3
"""A desktop's notification service and status-notifier watcher, for tests.

   notification_host.py LOG

Owns org.freedesktop.Notifications and org.kde.StatusNotifierWatcher on the
session bus and says that a status-notifier host is registered, so that Qt
shows its tray icon as a StatusNotifierItem and its balloons as
notifications. Writes to LOG, one line each, flushed at once:
  ready
  item SERVICE PATH              (an item registered with the watcher)
  notify TIMEOUT SUMMARY|BODY    (a Notify call; body with \\n for breaks)
"""
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

log = open(sys.argv[1], "a", encoding="utf-8")
items = []
next_id = [0]


def say(line):
    log.write(line + "\n")
    log.flush()


def on_notifications_call(connection, sender, path, interface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "Notify":
        _app, _replaces, _icon, summary, body, _actions, _hints, timeout = params.unpack()
        next_id[0] += 1
        say("notify %d %s|%s" % (timeout, summary, body.replace("\r", "\\r").replace("\n", "\\n")))
        invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
    elif method == "CloseNotification":
        invocation.return_value(None)
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("test", "quillvane", "1", "1.2")))


def on_watcher_call(connection, sender, path, interface, method, params, invocation):
    (name,) = params.unpack()
    if method == "RegisterStatusNotifierItem":
        # Qt passes its bus name; the item is at /StatusNotifierItem.
        service, item_path = (sender, name) if name.startswith("/") else (name, "/StatusNotifierItem")
        items.append(service + item_path)
        say("item %s %s" % (service, item_path))
    invocation.return_value(None)


def on_watcher_property(connection, sender, path, interface, name):
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return GLib.Variant("as", items)


def owned(xml, object_path, on_call, on_property=None):
    def on_bus(connection, _name):
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        connection.register_object(object_path, info, on_call, on_property, None)

    return on_bus


acquired = []


def on_name(_connection, name):
    acquired.append(name)
    if len(acquired) == 2:
        say("ready")


for bus_name, xml, path, call, prop in (
    ("org.freedesktop.Notifications", NOTIFICATIONS_XML, "/org/freedesktop/Notifications",
     on_notifications_call, None),
    ("org.kde.StatusNotifierWatcher", WATCHER_XML, "/StatusNotifierWatcher", on_watcher_call,
     on_watcher_property),
):
    Gio.bus_own_name(Gio.BusType.SESSION, bus_name, Gio.BusNameOwnerFlags.NONE,
                     owned(xml, path, call, prop), on_name, None)

GLib.MainLoop().run()
